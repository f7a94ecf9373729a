// The batch command under a real Slurm cluster on this machine: the array job
// script of scripts/slurm submitted with four tasks over forty images. Skipped
// only when Slurm and munge are not installed (the test command installs them).
#include "LocalSlurmCluster.h"

#include "annotation/ImageFiles.h"

#include "batch/BatchFixtures.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>

#include <map>

namespace {

constexpr int kTasks = 4;
constexpr int kImages = 40;

std::map<QString, QByteArray> annotationFiles(const QString& root)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(root, { "*.anns.json" }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path.mid(root.size() + 1)] = readBytes(path);
    }
    return files;
}

int figure(const QString& text, const QString& label)
{
    const auto match = QRegularExpression("^" + label + ":\\s+(\\d+)", QRegularExpression::MultilineOption).match(text);
    EXPECT_TRUE(match.hasMatch()) << label.toStdString() << " in " << text.toStdString();
    return match.captured(1).toInt();
}

// The images a task's log reports as annotated.
QStringList annotatedIn(const QString& log)
{
    QStringList images;
    static const QRegularExpression line(
        "^\\[[^\\]]*\\] (.*): \\d+ annotations?$", QRegularExpression::MultilineOption);
    auto it = line.globalMatch(log);
    while (it.hasNext())
        images << it.next().captured(1);
    return images;
}

class SlurmCluster : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QStringList missing = LocalSlurmCluster::missingPrograms();
        if (!missing.isEmpty())
            GTEST_SKIP() << "Slurm and munge are not installed (missing: " << missing.join(", ").toStdString()
                         << "); scripts/test.sh installs them";
        cluster = std::make_unique<LocalSlurmCluster>();
        ASSERT_TRUE(cluster->start()) << cluster->error().toStdString();

        // The tasks inherit the submitting environment: no display, a home
        // of their own for the settings.
        environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY" })
            environment.remove(name);
        environment.insert("QT_QPA_PLATFORM", "nonexistent");
        environment.insert("HOME", cluster->path("work/home"));
        environment.insert("XDG_CONFIG_HOME", cluster->path("work/home/.config"));
        environment.insert("LUMITAG_SUMMARY_DIR", cluster->path("work/summaries"));
    }

    void TearDown() override { cluster.reset(); }

    QStringList modelOptions() const
    {
        return { "--detector", models.detectorMeta(), "--sam-encoder", BatchFolder::encoder(), "--sam-decoder",
            BatchFolder::decoder() };
    }

    // Submits the array job script for the given task ids and waits for it;
    // returns the job id, or an empty string after a failure was recorded.
    QString submitAndWait(const QString& array, const QString& images)
    {
        const LocalSlurmCluster::Result submitted = cluster->runTool("sbatch",
            QStringList { "--parsable", "--array=" + array, "--output=" + cluster->path("work/logs/%A_%a.log"),
                LUMITAG_SOURCE_DIR "/scripts/slurm/annotate-array.sbatch", LUMITAG_EXECUTABLE, "-",
                QString::number(kTasks), "-r", images }
                + modelOptions(),
            environment);
        const QString jobId = submitted.out.trimmed().section(';', 0, 0);
        if (submitted.exitCode != 0 || jobId.isEmpty()) {
            ADD_FAILURE() << "sbatch failed: " << submitted.err.toStdString();
            return QString();
        }
        const QMap<int, LocalSlurmCluster::Task> tasks = cluster->waitForJob(jobId, 240000);
        if (tasks.isEmpty()) {
            ADD_FAILURE() << "job " << jobId.toStdString() << " did not end\n" << cluster->logs().toStdString();
            return QString();
        }
        for (auto it = tasks.begin(); it != tasks.end(); ++it) {
            EXPECT_EQ(it->state.toStdString(), "COMPLETED")
                << "task " << it.key() << "\n"
                << log(jobId, it.key()).toStdString() << cluster->logs().toStdString();
            EXPECT_EQ(it->exitCode.toStdString(), "0:0") << "task " << it.key();
        }
        return jobId;
    }

    QString log(const QString& jobId, int task) const
    {
        return QString::fromUtf8(readBytes(cluster->path(QString("work/logs/%1_%2.log").arg(jobId).arg(task))));
    }

    LocalSlurmCluster::Result merge() const
    {
        QStringList summaries;
        for (int k = 0; k < kTasks; ++k)
            summaries << cluster->path(QString("work/summaries/share-%1-of-%2.json").arg(k).arg(kTasks));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(LUMITAG_EXECUTABLE, QStringList { "annotate", "--merge-summaries" } + summaries);
        LocalSlurmCluster::Result result;
        if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
            result.exitCode = process.exitCode();
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    BatchFolder models; // the fixture models; images go into the cluster's folder
    std::unique_ptr<LocalSlurmCluster> cluster;
    QProcessEnvironment environment;
};

} // namespace

// Four tasks of an array job annotate forty images: each image exactly once,
// the files byte for byte those of one process, the merged summary complete.
// A task run again alone after its files were deleted writes the same files.
TEST_F(SlurmCluster, ArrayJobAnnotatesEveryImageOnceAsOneProcessWould)
{
    const QString images = cluster->path("work/images");
    const QString reference = cluster->path("work/reference");
    for (int i = 0; i < kImages; ++i) {
        const QString name = QString("%1/img%2.png").arg(i % 3 == 0 ? "day1" : "day2/cam").arg(i);
        for (const QString& root : { images, reference }) {
            const QString file = root + "/" + name;
            QDir().mkpath(QFileInfo(file).absolutePath());
            const cv::Mat image(cv::Size(64 + 2 * i, 64), CV_8UC3, cv::Scalar(6 * i, 250 - 5 * i, 90));
            ASSERT_TRUE(cv::imwrite(file.toStdString(), image));
        }
    }

    // One process, for the files to compare with.
    QProcess single;
    single.setProcessEnvironment(environment);
    single.start(LUMITAG_EXECUTABLE, QStringList { "annotate", "-r", reference } + modelOptions());
    ASSERT_TRUE(single.waitForFinished(240000));
    ASSERT_EQ(single.exitCode(), 0) << single.readAllStandardError().toStdString();
    const auto expected = annotationFiles(reference);
    ASSERT_EQ(expected.size(), static_cast<size_t>(kImages));

    const QString jobId = submitAndWait(QString("0-%1").arg(kTasks - 1), images);
    ASSERT_FALSE(jobId.isEmpty());

    std::map<QString, int> timesAnnotated;
    QStringList shareOfTwo;
    for (int k = 0; k < kTasks; ++k) {
        const QString text = log(jobId, k);
        EXPECT_TRUE(text.contains(QString("share %1/%2 (index from SLURM_ARRAY_TASK_ID)").arg(k).arg(kTasks)))
            << text.toStdString();
        const QStringList annotated = annotatedIn(text);
        EXPECT_FALSE(annotated.isEmpty()) << "task " << k << " had nothing to do";
        for (const QString& image : annotated)
            ++timesAnnotated[image];
        if (k == 2)
            shareOfTwo = annotated;
    }
    EXPECT_EQ(timesAnnotated.size(), static_cast<size_t>(kImages));
    for (const auto& [image, times] : timesAnnotated)
        EXPECT_EQ(times, 1) << image.toStdString();
    EXPECT_EQ(annotationFiles(images), expected);

    LocalSlurmCluster::Result merged = merge();
    EXPECT_EQ(merged.exitCode, 0) << merged.out.toStdString() << merged.err.toStdString();
    EXPECT_TRUE(merged.out.contains(QString("Shares:               %1 of %1 reported").arg(kTasks)))
        << merged.out.toStdString();
    EXPECT_EQ(figure(merged.out, "Images seen"), kImages);
    EXPECT_EQ(figure(merged.out, "Annotated"), kImages);
    EXPECT_EQ(figure(merged.out, "Failed"), 0);

    // Task 2 again, alone, after its files are gone: the same files come back,
    // and only those images are annotated.
    ASSERT_FALSE(shareOfTwo.isEmpty());
    for (const QString& image : shareOfTwo)
        ASSERT_TRUE(QFile::remove(annotationFilePath(image))) << image.toStdString();
    // The rerun is a new job: it takes the first job's id, as the script's
    // notes say, so that the merge counts it with the other shares.
    environment.insert("LUMITAG_RUN_ID", jobId);
    const QString rerun = submitAndWait("2", images);
    ASSERT_FALSE(rerun.isEmpty());
    const QString rerunLog = log(rerun, 2);
    EXPECT_EQ(annotatedIn(rerunLog), shareOfTwo) << rerunLog.toStdString();
    EXPECT_EQ(annotationFiles(images), expected);

    merged = merge();
    EXPECT_EQ(merged.exitCode, 0) << merged.out.toStdString();
    EXPECT_EQ(figure(merged.out, "Annotated"), kImages);
}
