#pragma once

// The start of a benchmark program that drives the editor panel: an
// offscreen QApplication named as the program is (so the panel's settings
// and paths are the real ones), then Google Benchmark.
#include <QApplication>

#include <benchmark/benchmark.h>

#include <functional>
#include <optional>

// Runs the benchmarks; beforeBenchmarks, when given, runs once the
// application exists and ends the program with its result when it gives one
// (a child process of a measurement, say).
inline int runPanelBenchmarks(int argc, char** argv, const std::function<std::optional<int>()>& beforeBenchmarks = {})
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setOrganizationName("Vantor");
    QApplication::setApplicationName("Lumitag");
    if (beforeBenchmarks) {
        if (const std::optional<int> result = beforeBenchmarks())
            return *result;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
