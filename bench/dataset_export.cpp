// Dataset export and import at scale: 10,000 images (640 x 480 JPEG) with 20
// objects each (boxes, outlines of 12 points, 17 keypoints on the 5 persons
// of every image), run by the real program:
//   Export/<format>/<task>   lumitag export --format F --task T --copy-images
//   Import/<format>          lumitag import --format F --overwrite over the
//                            segment (YOLO) or pose (COCO) dataset above
// Each case runs once (a run is many seconds) and reports its wall-clock time
// and the child process's CPU time (user + system) and peak resident memory
// (max RSS), both from wait4: on a shared machine the CPU time is the steadier
// figure.
#include "annotation/AnnotationFile.h"
#include "annotation/ImageFiles.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

// LUMITAG_BENCH_IMAGES sets a smaller count for a quick look (or a profile).
const int kImages
    = qEnvironmentVariableIsSet("LUMITAG_BENCH_IMAGES") ? qEnvironmentVariableIntValue("LUMITAG_BENCH_IMAGES") : 10000;
constexpr int kObjects = 20;

const char* const kKeypoints[17] = { "nose", "left_eye", "right_eye", "left_ear", "right_ear", "left_shoulder",
    "right_shoulder", "left_elbow", "right_elbow", "left_wrist", "right_wrist", "left_hip", "right_hip", "left_knee",
    "right_knee", "left_ankle", "right_ankle" };
const char* const kClasses[4] = { "car", "bicycle", "dog", "crate" };

AnnotationList objectsOf(int image)
{
    AnnotationList list;
    for (int k = 0; k < kObjects; ++k) {
        const float cx = 0.05f + 0.045f * k + 0.0001f * (image % 97);
        const float cy = 0.2f + 0.03f * (k % 7) + 0.0001f * (image % 89);
        const float w = 0.04f;
        const float h = 0.1f + 0.01f * (k % 5);
        Annotation annotation;
        annotation.rect = { cx, cy, w, h };
        ClassEntry entry;
        entry.conf = 0.5f + 0.02f * k;
        if (k % 4 == 0) {
            entry.name = "person";
            for (int j = 0; j < 17; ++j)
                entry.keypoints.insert(
                    { kKeypoints[j], 0.9f, cx - w / 2 + w * (j % 5) / 4.0f, cy - h / 2 + h * j / 16.0f });
        } else {
            entry.name = kClasses[k % 4];
        }
        annotation.classes.insert(std::move(entry));
        Contour contour;
        for (int p = 0; p < 12; ++p) {
            const float angle = 6.2831853f * p / 12;
            contour.push_back({ cx + 0.5f * w * std::cos(angle), cy + 0.5f * h * std::sin(angle) });
        }
        annotation.contours.push_back(std::move(contour));
        list.insert(std::move(annotation));
    }
    return list;
}

// The images and annotation files, made once for all cases.
class Corpus {
public:
    Corpus()
    {
        const cv::Mat image(480, 640, CV_8UC3, cv::Scalar(90, 120, 150));
        std::vector<uchar> jpeg;
        cv::imencode(".jpg", image, jpeg);
        QDir().mkpath(images());
        for (int i = 0; i < kImages; ++i) {
            const QString path = images() + QString("/frame%1.jpg").arg(i, 5, 10, QChar('0'));
            std::FILE* out = std::fopen(path.toLocal8Bit().constData(), "wb");
            std::fwrite(jpeg.data(), 1, jpeg.size(), out);
            std::fclose(out);
            (void)writeAnnotationFile(annotationFilePath(path), objectsOf(i), true);
        }
    }
    QString images() const { return dir_.path() + "/images"; }
    QString out(const QString& name) const { return dir_.path() + "/" + name; }

private:
    // In memory when there is a memory file system: the figures are then the
    // program's, not those of a disk shared with other work.
    QTemporaryDir dir_ { QDir("/dev/shm").exists() ? QString("/dev/shm/lumitag-bench-XXXXXX")
                                                   : QDir::tempPath() + "/lumitag-bench-XXXXXX" };
};

Corpus& corpus()
{
    static Corpus instance;
    return instance;
}

struct ChildRun {
    int status = -1;
    double seconds = 0.0;
    double cpuSeconds = 0.0; // user + system time of the child
    long peakKiB = 0;
};

// Runs the program and waits for it with wait4, which gives this child's own
// peak memory.
ChildRun runProgram(const QStringList& arguments)
{
    std::vector<std::string> args { LUMITAG_EXECUTABLE };
    for (const QString& a : arguments)
        args.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        struct rusage usage { };
        wait4(pid, &run.status, 0, &usage);
        run.peakKiB = usage.ru_maxrss;
        run.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
            + usage.ru_stime.tv_usec / 1e6;
    }
    run.seconds = timer.nsecsElapsed() / 1e9;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

void report(benchmark::State& state, const ChildRun& run)
{
    state.SetIterationTime(run.seconds);
    state.counters["peak_MiB"] = run.peakKiB / 1024.0;
    state.counters["cpu_s"] = run.cpuSeconds;
    state.counters["images/s"] = kImages / run.seconds;
    if (run.status != 0)
        state.SkipWithError("the program failed");
}

void exportCase(benchmark::State& state, const char* format, const char* task)
{
    Corpus& c = corpus();
    for (auto _ : state)
        report(state,
            runProgram({ "export", "--format", format, "--task", task, "--copy-images", "--out",
                c.out(QString("%1-%2").arg(format, task)), c.images() }));
}

void importCase(benchmark::State& state, const char* format, const char* dataset)
{
    Corpus& c = corpus();
    for (auto _ : state)
        report(state, runProgram({ "import", "--format", format, "--overwrite", c.out(dataset) }));
}

} // namespace

BENCHMARK_CAPTURE(exportCase, Yolo / Detect, "yolo", "detect")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(exportCase, Yolo / Segment, "yolo", "segment")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(exportCase, Yolo / Pose, "yolo", "pose")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(exportCase, Coco / Detect, "coco", "detect")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(exportCase, Coco / Segment, "coco", "segment")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(exportCase, Coco / Pose, "coco", "pose")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(importCase, Yolo, "yolo", "yolo-segment")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(importCase, Coco, "coco", "coco-pose")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
