#pragma once

#include "annotation/Result.h"

#include <QString>

#include <string>
#include <string_view>
#include <vector>

// MOT-challenge sequences: the frames in img1/ (000001.jpg, ... in frame
// order), the ground truth gt/gt.txt with one line per object and frame,
//   frame, id, left, top, width, height, conf, -1, -1, -1
// (frames count from 1, boxes in pixels, conf 1 for an object to be
// considered and 0 for one to be ignored), and seqinfo.ini, which names the
// sequence, its frame folder, length, frame size and rate.

struct MotRow {
    long long frame = 0; // from 1
    long long id = 0;
    double left = 0.0;
    double top = 0.0;
    double width = 0.0;
    double height = 0.0;
    double conf = 1.0;
};

struct MotSequenceInfo {
    QString name;
    QString imageFolder = QStringLiteral("img1");
    QString imageSuffix = QStringLiteral(".jpg"); // with its dot
    double frameRate = 0.0; // 0: not given
    long long length = 0; // 0: not given
    int width = 0;
    int height = 0;
};

// One line of gt.txt.
[[nodiscard]] std::string motRowText(const MotRow& row);
[[nodiscard]] std::string motSeqinfoText(const MotSequenceInfo& info);

// Parses gt.txt: lines of at least seven comma-separated numbers (spaces
// around them allowed, blank lines skipped). Fails with the line's number on
// a line that is not: a frame below 1, an id below 0 or beyond 32-bit, a
// box that is not finite or has no positive size.
[[nodiscard]] Result<std::vector<MotRow>> parseMotGroundTruth(std::string_view text);

// Parses seqinfo.ini: key=value lines of its [Sequence] section; keys it
// lacks keep their defaults. Fails on an image folder or suffix that would
// lead out of the sequence's folder (absolute, "..", a separator in the
// suffix) and on numbers that are not numbers.
[[nodiscard]] Result<MotSequenceInfo> parseMotSeqinfo(std::string_view text);
