#pragma once

#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// A single-node Slurm cluster on this machine for end-to-end tests: munged
// with a fresh key, slurmctld and slurmd with a generated configuration, all
// in a temporary folder of their own, on free ports, run as the current user.
// Nothing of the machine's own Slurm or munge set-up is used or touched. The
// destructor cancels what still runs, stops the daemons and removes the
// folder, so a failing test leaves nothing behind.
class LocalSlurmCluster {
public:
    // The Slurm and munge programs the cluster needs that are not installed
    // (empty when all are there).
    static QStringList missingPrograms();

    LocalSlurmCluster();
    ~LocalSlurmCluster();
    LocalSlurmCluster(const LocalSlurmCluster&) = delete;
    LocalSlurmCluster& operator=(const LocalSlurmCluster&) = delete;

    // Starts the daemons and waits until the node takes jobs. Returns false
    // with error() saying what went wrong (and the daemons' logs).
    bool start(int timeoutMs = 90000);
    [[nodiscard]] QString error() const { return error_; }

    // The environment the client tools need: the configuration file.
    [[nodiscard]] QProcessEnvironment clientEnvironment(QProcessEnvironment base) const;

    // A folder inside the cluster's folder for the test's own files.
    [[nodiscard]] QString path(const QString& relative) const;

    struct Result {
        int exitCode = -1; // -1: did not finish
        QString out;
        QString err;
    };
    // Runs a client tool (sbatch, squeue, scontrol...) with the client
    // environment on top of base.
    Result runTool(const QString& tool, const QStringList& arguments, const QProcessEnvironment& base,
        int timeoutMs = 60000) const;

    // What became of one task of an array job.
    struct Task {
        QString state; // COMPLETED, FAILED...
        QString exitCode; // "0:0"
    };
    // Waits until no task of the job is pending or running, then returns the
    // tasks by array index; empty when the job did not end in time.
    QMap<int, Task> waitForJob(const QString& jobId, int timeoutMs);

    // The controller's and the node daemon's logs, for a failure message.
    [[nodiscard]] QString logs() const;

private:
    void stop();
    std::unique_ptr<QProcess> startDaemon(const QString& program, const QStringList& arguments);

    QTemporaryDir folder_;
    QString error_;
    QString configuration_;
    std::vector<std::unique_ptr<QProcess>> daemons_; // munged, slurmctld, slurmd, in start order
};
