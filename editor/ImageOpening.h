#pragma once

#include "annotation/ImageStream.h"
#include "editor/ImageLoader.h"

#include <QString>

#include <functional>

// Opening an image, the one way there is: start-up, PgUp/PgDown and the wheel,
// a click in a tree, the image-number box and a path all ask here. The file is
// decoded on a thread of its own (ImageLoader) and handed to onDecoded on the
// window's thread once it is, if it is still the image asked for last. This
// object also knows where the user stands in the folder: the image asked for
// last, the direction of travel, and the image that could not be read (steps
// go on from its place).
class ImageOpening {
public:
    // An image asked for.
    struct Request {
        QString path;
        // Its place in the image list, or -1 (opened by path).
        int index = -1;
        // Reached by a held key (auto-repeat): the user may only pass over it.
        bool byHeldKey = false;
    };
    using Decoded = std::function<void(const Request& request, Vantor::ImageLoad load)>;

    ImageOpening();
    ImageOpening(const ImageOpening&) = delete;
    ImageOpening& operator=(const ImageOpening&) = delete;

    // Called with every decoded image asked for (see ImageLoader).
    Decoded onDecoded;
    // During onDecoded: the decoded image's annotation file as the decode
    // thread read it (see ImageLoader::Result); taking it leaves none.
    [[nodiscard]] AnnotationFileSnapshot takeAnnotationFile();

    // The folder's images and the image shown.
    [[nodiscard]] Vantor::ImageStream& stream() { return stream_; }
    [[nodiscard]] const Vantor::ImageStream& stream() const { return stream_; }
    [[nodiscard]] ImageLoader& loader() { return loader_; }
    [[nodiscard]] const ImageLoader& loader() const { return loader_; }

    // Asks for the image at path (its place in the list, or -1).
    void open(const QString& path, int index = -1, bool byHeldKey = false);
    // PgUp (-1), PgDown (+1) and the wheel: the image step places from the
    // one asked for last, or from the unreadable image's place. Sets the
    // direction of travel; false (nothing asked) at either end.
    bool step(int step, bool byHeldKey = false);
    // The image at index of the folder's list; false when there is none.
    bool openIndex(int index);

    // An image asked for is being decoded and not handed over yet.
    [[nodiscard]] bool pending() const { return loader_.pending(); }
    // Waits for the image asked for last and hands it over here. False when
    // timeoutMs passed first; a negative timeout waits for ever.
    bool wait(int timeoutMs = -1) { return loader_.wait(timeoutMs); }

    // The direction of the last step (+1 or -1).
    [[nodiscard]] int travel() const { return travel_; }
    // The next image in the direction of travel from the open one (empty at
    // either end, or while an unreadable image stands open).
    [[nodiscard]] QString nextPath() const;

    // The image at path (index in the list, or -1) could not be read and
    // stands open in its place.
    void setUnreadable(const QString& path, int index);
    // A readable image opened.
    void clearUnreadable();
    [[nodiscard]] const QString& unreadablePath() const { return unreadablePath_; }
    [[nodiscard]] bool unreadableOpen() const { return !unreadablePath_.isEmpty(); }
    // The place in the folder's list of an image given by path (-1 when it is
    // not in the listed folder).
    [[nodiscard]] int listIndexOf(const QString& path) const;

private:
    Vantor::ImageStream stream_;
    AnnotationFileSnapshot annotationFile_;
    // The place in the list of the image being decoded (-1: not listed or
    // opened by path), and the direction of the last step.
    int pendingIndex_ = -1;
    int travel_ = 1;
    // The image that could not be read and its place in the list (empty and
    // -1 while a readable image is open).
    QString unreadablePath_;
    int unreadableIndex_ = -1;
    // Declared last, so destroyed first: no decoded image is handed over to an
    // owner being torn down.
    ImageLoader loader_;
};
