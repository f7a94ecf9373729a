// Sharded batch runs on one machine: 200 generated 1280 x 720 JPEG images
// with the demo models shipped in data/, annotated by the real program
// ("lumitag annotate", outlines on, files written) in two ways:
//   TwoShardProcesses  two processes at once, --shard 0/2 and 1/2, one model
//                      thread each;
//   OneProcess         one process over all images with two model threads.
// Each iteration times one whole run from start to the last exit (wall
// clock, manual time) and reports images/s.
#include "support/DemoVariations.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kImages = 200;

class ImageFolder {
public:
    ImageFolder()
    {
        writeDemoVariations(dir_.path(), kImages);
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert("QT_QPA_PLATFORM", "offscreen");
        environment_.insert("HOME", home_.path());
        environment_.insert("XDG_CONFIG_HOME", home_.path() + "/.config");
    }

    // Starts lumitag annotate over every image, replacing earlier results.
    std::unique_ptr<QProcess> start(const QStringList& options) const
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment_);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start(LUMITAG_EXECUTABLE,
            QStringList { "annotate", "--data-root", LUMITAG_SOURCE_DIR "/data", "--overwrite" } + options
                + QStringList { dir_.path() });
        return process;
    }

private:
    QTemporaryDir dir_;
    QTemporaryDir home_;
    QProcessEnvironment environment_;
};

ImageFolder& images()
{
    static ImageFolder folder;
    return folder;
}

// Runs the processes for each option list at once and times them until the
// last one exits.
void runTogether(benchmark::State& state, const std::vector<QStringList>& runs)
{
    ImageFolder& folder = images();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        std::vector<std::unique_ptr<QProcess>> processes;
        for (const QStringList& options : runs)
            processes.push_back(folder.start(options));
        for (const auto& process : processes) {
            if (!process->waitForFinished(-1) || process->exitStatus() != QProcess::NormalExit
                || process->exitCode() != 0) {
                state.SkipWithError("lumitag annotate failed");
                return;
            }
        }
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["images/s"] = benchmark::Counter(
        static_cast<double>(kImages) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void TwoShardProcesses(benchmark::State& state)
{
    runTogether(state, { { "--shard", "0/2", "--threads", "1" }, { "--shard", "1/2", "--threads", "1" } });
}

void OneProcess(benchmark::State& state)
{
    runTogether(state, { { "--threads", "2" } });
}

} // namespace

BENCHMARK(TwoShardProcesses)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(OneProcess)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv); // for QProcess
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
