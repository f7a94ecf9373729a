/*
 * Builds the texts of a batch run and writes its progress to a stream. The free functions format
 * durations, rates, per-image outcomes and the closing summary from BatchImageReport and
 * BatchSummary. BatchProgress calls them for each image. On a terminal, start, imageDone and
 * finish share lineOpen_, which records that a status line without its newline is on screen, so
 * finish is needed after the last image to end that line.
 */
#include "batch/BatchProgress.h"

#include "annotation/ImageFiles.h"
#include "annotation/PrintablePath.h"

#include <QFileInfo>

#include <algorithm>

#include <cmath>

QString formatDuration(double seconds)
{
    // Negative seconds count as zero, and the total is rounded before it is split: 3725.4 s
    // becomes 3725, which is 1 hour, 2 minutes and 5 seconds, shown as 1:02:05.
    const long long total = std::llround(std::max(0.0, seconds));
    const long long hours = total / 3600, minutes = total / 60 % 60, rest = total % 60;
    if (hours > 0)
        return QString("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QChar('0')).arg(rest, 2, 10, QChar('0'));
    return QString("%1:%2").arg(minutes).arg(rest, 2, 10, QChar('0'));
}

QString progressStatus(int done, int total, double seconds)
{
    // The 64-bit product keeps 100 * done from overflowing int. A run with no images counts as
    // complete, so 0/0 shows 100%.
    const int percent = total > 0 ? static_cast<int>(100LL * done / total) : 100;
    QString status = QString("%1/%2 %3%").arg(done).arg(total).arg(percent);
    if (done > 0 && seconds > 0.0) {
        // The time left assumes the average rate so far: 12 images in 3.5 s is about 3.4 images/s,
        // so the remaining 188 take about 55 s, shown as 0:55.
        const double rate = done / seconds;
        status += QString(" %1 images/s %2 left").arg(rate, 0, 'f', 1).arg(formatDuration((total - done) / rate));
    } else {
        status += " -- images/s -- left";
    }
    return status;
}

QString imageOutcomeText(const BatchImageReport& report)
{
    switch (report.outcome) {
    case BatchImageOutcome::Annotated: {
        QString text
            = report.annotations == 1 ? QString("1 annotation") : QString("%1 annotations").arg(report.annotations);
        if (!report.note.isEmpty())
            text += " (note: " + report.note + ")";
        return text;
    }
    case BatchImageOutcome::SkippedExisting:
        return "skipped: annotation file exists";
    case BatchImageOutcome::SkippedConflict:
        // For a conflict, message holds the other image's path, and the file name shown is the
        // annotation file that both images would write.
        return QString("skipped: base-name conflict with %1 (both would write %2)")
            .arg(printablePath(report.message),
                printablePath(QFileInfo(annotationFilePath(report.imagePath)).fileName()));
    case BatchImageOutcome::Failed:
        return "FAILED: " + report.message;
    }
    return QString();
}

QString summaryText(const BatchSummary& s)
{
    QString text;
    if (s.interrupted)
        text += QString("Interrupted: %1 of %2 images not reached.\n").arg(s.total - s.seen).arg(s.total);
    // The rate counts every image seen, skipped ones included, and is 0 when no time was measured.
    const double rate = s.seconds > 0.0 ? s.seen / s.seconds : 0.0;
    // The placeholders are filled by number, not by position in the text: %10 is the highest, so
    // the tenth arg, duplicates, fills it inside the Skipped line.
    text += QString("Images seen:          %1\n"
                    "Annotated:            %2\n"
                    "Skipped:              %3 (annotation file exists: %4, base-name conflict: %5, same image through "
                    "a link: %10)\n"
                    "Failed:               %6\n"
                    "Annotations written:  %7\n"
                    "Encoder runs:         %8 (embeddings from cache files: %9)\n")
                .arg(s.seen)
                .arg(s.annotated)
                .arg(s.skippedExisting + s.conflicts + s.duplicates)
                .arg(s.skippedExisting)
                .arg(s.conflicts)
                .arg(s.failed)
                .arg(s.annotationsWritten)
                .arg(s.encoderRuns)
                .arg(s.embeddingsFromCache)
                .arg(s.duplicates);
    text += QString("Time:                 %1 s (%2 images/s)\n").arg(s.seconds, 0, 'f', 1).arg(rate, 0, 'f', 2);
    return text;
}

BatchProgress::BatchProgress(std::FILE* stream, bool terminal)
    : stream_(stream)
    , terminal_(terminal)
{
}

void BatchProgress::start(int total)
{
    // Away from a terminal, or for an empty list, nothing is shown here and lineOpen_ stays false,
    // so finish prints no extra newline.
    if (!terminal_ || total == 0)
        return;
    std::fprintf(stream_, "%s", qPrintable(progressStatus(0, total, 0.0)));
    std::fflush(stream_);
    lineOpen_ = true;
}

void BatchProgress::imageDone(const BatchImageReport& report, const BatchSummary& summary)
{
    const QString status = progressStatus(summary.seen, summary.total, summary.seconds);
    const QString outcome = imageOutcomeText(report);
    if (!terminal_) {
        std::fprintf(stream_, "[%s] %s: %s\n", qPrintable(status), qPrintable(printablePath(report.imagePath)),
            qPrintable(outcome));
        std::fflush(stream_);
        return;
    }
    // Carriage return and erase-line keep one status line in place.
    std::fputs("\r\033[K", stream_);
    // Only failures and conflicts keep a line of their own above the status; the next status
    // overwrites every other outcome.
    const bool notable
        = report.outcome == BatchImageOutcome::Failed || report.outcome == BatchImageOutcome::SkippedConflict;
    if (notable)
        std::fprintf(stream_, "%s: %s\n", qPrintable(printablePath(report.imagePath)), qPrintable(outcome));
    std::fprintf(
        stream_, "%s  %s", qPrintable(status), qPrintable(printablePath(QFileInfo(report.imagePath).fileName())));
    std::fflush(stream_);
    lineOpen_ = true;
}

void BatchProgress::finish()
{
    if (lineOpen_)
        std::fputs("\n", stream_);
    lineOpen_ = false;
    std::fflush(stream_);
}
