#pragma once

#include <QHash>
#include <QString>

#include <memory>

class ReviewLog;

// A program that replaces an annotation file on purpose (the batch with
// --overwrite) withdraws a person's review of it first: the review was of the
// old annotations, even when the new ones happen to be the same bytes.
// Folders without a review record are left as they are (no record is made).
class ReviewWithdrawal {
public:
    ReviewWithdrawal();
    ~ReviewWithdrawal();
    ReviewWithdrawal(const ReviewWithdrawal&) = delete;
    ReviewWithdrawal& operator=(const ReviewWithdrawal&) = delete;

    // Before annotationPath is replaced: records "not reviewed" with reason when
    // it is reviewed. Returns an empty text, or why the record could not be
    // read or written.
    [[nodiscard]] QString withdraw(const QString& annotationPath, const QString& reason);

private:
    struct Folder;
    QHash<QString, std::shared_ptr<Folder>> folders_;
};
