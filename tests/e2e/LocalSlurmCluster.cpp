/*
 * Runs a throwaway one-node Slurm cluster, under the current user, inside a temporary folder:
 * munged for authentication, then slurmctld and slurmd, configured by a slurm.conf that start()
 * writes. start() makes the folders and the key, launches munged and waits for its socket, writes
 * the configuration, launches the two Slurm daemons and polls sinfo until the node is idle. Client
 * tools go through runTool, whose environment points SLURM_CONF at that configuration; waitForJob
 * polls squeue, then reads each array task's state from scontrol. stop(), also called by the
 * destructor, cancels leftover jobs, ends the daemons newest first and removes the folder, so
 * daemons_ must stay in start order.
 */
#include "LocalSlurmCluster.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

// The daemons live in sbin folders, often not on a user's search path.
QString findProgram(const QString& name)
{
    // The search path is tried first; the sbin folders only when it has no such program, and an
    // empty result means neither had it.
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, { "/usr/sbin", "/sbin", "/usr/local/sbin" });
    return found;
}

// Every daemon and client tool the cluster and its callers use; missingPrograms() reports those of
// them found nowhere.
const QStringList& programs()
{
    static const QStringList names { "munged", "mungekey", "slurmctld", "slurmd", "sbatch", "squeue", "scontrol",
        "scancel", "sinfo" };
    return names;
}

// A TCP port nobody listens on now (the kernel's choice for port 0).
int freePort()
{
    // Returns 0 when no socket can be made or bind or getsockname fails; the socket is always
    // closed before returning.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0)
        return 0;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname reads back the chosen port in network byte order,
    // hence ntohs.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(socket);
    return port;
}

QString currentUserName()
{
    const passwd* entry = ::getpwuid(::getuid());
    // Falls back to the USER variable when the password database has no entry for this uid; the
    // name becomes SlurmUser and SlurmdUser in slurm.conf.
    return entry != nullptr ? QString::fromLocal8Bit(entry->pw_name) : qEnvironmentVariable("USER");
}

QString readText(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty string, which logs() skips.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Owner may read, write and enter; group and others may read and enter but not write (0755).
// kPrivateFolder below is owner only (0700).
constexpr QFileDevice::Permissions kOpenFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner
    | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
    | QFileDevice::ExeOther;
constexpr QFileDevice::Permissions kPrivateFolder
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

} // namespace

// Names come back in the order of programs(); an empty list means all were found.
QStringList LocalSlurmCluster::missingPrograms()
{
    QStringList missing;
    for (const QString& name : programs()) {
        if (findProgram(name).isEmpty())
            missing << name;
    }
    return missing;
}

LocalSlurmCluster::LocalSlurmCluster()
    // Not in a memory file system: munged checks that the folders above its
    // socket are not writable by others (the system's temporary folder is
    // sticky, which it accepts).
    : folder_(QDir::tempPath() + "/lumitag-slurm-XXXXXX")
{
}

// Stopping here means a test that returns early still ends the daemons and removes the folder.
LocalSlurmCluster::~LocalSlurmCluster()
{
    stop();
}

QString LocalSlurmCluster::path(const QString& relative) const
{
    return folder_.path() + "/" + relative;
}

// Takes the environment by value and adds SLURM_CONF, so daemons and tools all read the generated
// file; before start() sets configuration_ the variable is empty.
QProcessEnvironment LocalSlurmCluster::clientEnvironment(QProcessEnvironment base) const
{
    base.insert("SLURM_CONF", configuration_);
    return base;
}

std::unique_ptr<QProcess> LocalSlurmCluster::startDaemon(const QString& program, const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(clientEnvironment(QProcessEnvironment::systemEnvironment()));
    process->setWorkingDirectory(folder_.path());
    const QString name = QFileInfo(program).fileName();
    // Standard output truncates log/<name>.out and standard error appends to the same file, so
    // both streams end up in one log that logs() reads.
    process->setStandardOutputFile(path("log/" + name + ".out"));
    process->setStandardErrorFile(path("log/" + name + ".out"), QIODevice::Append);
    // Through setpriv, when there is one, so that the daemons end with the
    // test program even when it is killed (a time-out, a crash) and cannot
    // stop them itself.
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (setpriv.isEmpty())
        process->start(program, arguments);
    else
        process->start(setpriv, QStringList { "--pdeathsig", "TERM", "--", program } + arguments);
    // A program that starts and then exits at once passes this check; start() catches that later
    // through state().
    if (!process->waitForStarted(10000)) {
        error_ = QString("%1 did not start: %2").arg(name, process->errorString());
        return nullptr;
    }
    return process;
}

// On any failure error_ says why and false is returned; daemons already started stay in daemons_
// for stop() to end.
bool LocalSlurmCluster::start(int timeoutMs)
{
    if (!folder_.isValid()) {
        error_ = "cannot create a temporary folder";
        return false;
    }
    for (const char* sub : { "run", "munge", "state", "spool", "log", "work", "work/logs" })
        QDir(folder_.path()).mkpath(sub);
    // The socket's folder and every one above it must be open to all; the
    // key's folder private.
    QFile::setPermissions(folder_.path(), kOpenFolder);
    QFile::setPermissions(path("run"), kOpenFolder);
    QFile::setPermissions(path("munge"), kPrivateFolder);

    const QString socket = path("run/munge.socket");
    QProcess key;
    // The key must exist before munged starts, since munged is given this key file.
    key.start(findProgram("mungekey"), { "--create", "--keyfile", path("munge/munge.key") });
    if (!key.waitForFinished(30000) || key.exitCode() != 0) {
        error_ = "mungekey failed: " + QString::fromLocal8Bit(key.readAllStandardError());
        return false;
    }
    auto munged = startDaemon(findProgram("munged"),
        { "--foreground", "--socket", socket, "--key-file", path("munge/munge.key"), "--pid-file",
            path("run/munged.pid"), "--log-file", path("log/munged.log"), "--seed-file", path("munge/munged.seed") });
    if (!munged)
        return false;
    daemons_.push_back(std::move(munged));

    // Only the first label of the host name is used, e.g. "node1.lab" gives "node1", for
    // SlurmctldHost and NodeHostname.
    const QString host = QSysInfo::machineHostName().section('.', 0, 0);
    const QString user = currentUserName();
    const int controllerPort = freePort();
    // The loop only guards against both calls returning the same port.
    int nodePort = freePort();
    while (nodePort == controllerPort)
        nodePort = freePort();
    // hardware_concurrency may return 0 when unknown, so the node always has at least one CPU.
    const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    configuration_ = path("slurm.conf");
    QFile conf(configuration_);
    if (!conf.open(QIODevice::WriteOnly | QIODevice::Text)) {
        error_ = "cannot write " + configuration_;
        return false;
    }
    // No cgroups, no accounting, no mail: only what runs jobs on one node.
    conf.write(QString("ClusterName=lumitagtest\n"
                       "SlurmctldHost=%1(127.0.0.1)\n"
                       "SlurmUser=%2\n"
                       "SlurmdUser=%2\n"
                       "SlurmctldPort=%3\n"
                       "SlurmdPort=%4\n"
                       "AuthType=auth/munge\n"
                       "CredType=cred/munge\n"
                       "AuthInfo=socket=%5\n"
                       "StateSaveLocation=%6\n"
                       "SlurmdSpoolDir=%7\n"
                       "SlurmctldPidFile=%8/slurmctld.pid\n"
                       "SlurmdPidFile=%8/slurmd.pid\n"
                       "SlurmctldLogFile=%9/slurmctld.log\n"
                       "SlurmdLogFile=%9/slurmd.log\n")
                   .arg(host, user)
                   .arg(controllerPort)
                   .arg(nodePort)
                   .arg(socket, path("state"), path("spool"), path("run"), path("log"))
                   .toUtf8());
    // As in the block above, each arg call fills the lowest markers still left. MinJobAge=3600
    // keeps finished jobs known to the controller for an hour, so scontrol in waitForJob can still
    // show them; ReturnToService=2 lets the node, declared UNKNOWN, become usable once slurmd
    // registers.
    conf.write(QString("ProctrackType=proctrack/linuxproc\n"
                       "TaskPlugin=task/none\n"
                       "SelectType=select/cons_tres\n"
                       "SelectTypeParameters=CR_CPU\n"
                       "SchedulerType=sched/builtin\n"
                       "JobCompType=jobcomp/none\n"
                       "AccountingStorageType=accounting_storage/none\n"
                       "JobAcctGatherType=jobacct_gather/none\n"
                       "MpiDefault=none\n"
                       "SwitchType=switch/none\n"
                       "MailProg=/bin/true\n"
                       "ReturnToService=2\n"
                       "MinJobAge=3600\n"
                       "NodeName=lumitagnode NodeHostname=%1 NodeAddr=127.0.0.1 CPUs=%2 State=UNKNOWN\n"
                       "PartitionName=test Nodes=lumitagnode Default=YES MaxTime=INFINITE State=UP\n")
                   .arg(host)
                   .arg(cpus)
                   .toUtf8());
    conf.close();

    // munged is ready once its socket exists.
    QElapsedTimer clock;
    // The same clock times the idle wait below, so timeoutMs counts from here and includes
    // munged's start.
    clock.start();
    // daemons_[0] is munged; the wait ends on its socket, after 20 s, or when munged has exited.
    while (!QFileInfo::exists(socket) && clock.elapsed() < 20000 && daemons_[0]->state() == QProcess::Running)
        QThread::msleep(50);
    if (!QFileInfo::exists(socket)) {
        error_ = "munged did not create its socket\n" + logs();
        return false;
    }

    // Both run in the foreground (-D) so QProcess keeps their process; slurmd is told its node
    // name so it matches the NodeName line in slurm.conf.
    auto controller = startDaemon(findProgram("slurmctld"), { "-D", "-i", "-f", configuration_ });
    if (!controller)
        return false;
    daemons_.push_back(std::move(controller));
    auto node = startDaemon(findProgram("slurmd"), { "-D", "-N", "lumitagnode", "-f", configuration_ });
    if (!node)
        return false;
    daemons_.push_back(std::move(node));

    // Ready when the node is idle.
    const QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    // Any daemon that has exited fails the start at once, with its program, exit code and the
    // logs.
    while (clock.elapsed() < timeoutMs) {
        for (const auto& daemon : daemons_) {
            if (daemon->state() != QProcess::Running) {
                error_
                    = QString("%1 ended (exit code %2)\n%3").arg(daemon->program()).arg(daemon->exitCode()).arg(logs());
                return false;
            }
        }
        // With one node and no header, sinfo prints a single state word, and only "idle" counts as
        // ready.
        const Result state = runTool("sinfo", { "-h", "-o", "%T" }, base, 10000);
        if (state.exitCode == 0 && state.out.trimmed() == "idle")
            return true;
        QThread::msleep(250);
    }
    error_ = "the node did not become idle\n" + logs();
    return false;
}

// A crash gives exitCode -1; on a time-out the process is killed, err names the tool and out stays
// empty.
LocalSlurmCluster::Result LocalSlurmCluster::runTool(
    const QString& tool, const QStringList& arguments, const QProcessEnvironment& base, int timeoutMs) const
{
    Result result;
    QProcess process;
    process.setProcessEnvironment(clientEnvironment(base));
    process.setWorkingDirectory(path("work"));
    process.start(findProgram(tool), arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        result.err = QString("%1 did not finish").arg(tool);
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

// Polls squeue every half second until it succeeds with empty output, meaning the job left the
// queue; on a time-out the map is empty.
QMap<int, LocalSlurmCluster::Task> LocalSlurmCluster::waitForJob(const QString& jobId, int timeoutMs)
{
    const QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const Result queue = runTool("squeue", { "-h", "-j", jobId, "-o", "%i %T" }, base, 20000);
        if (queue.exitCode == 0 && queue.out.trimmed().isEmpty())
            break;
        QThread::msleep(500);
    }
    QMap<int, Task> tasks;
    if (clock.elapsed() >= timeoutMs)
        return tasks;
    // With -o each record is one line; only lines with an ArrayTaskId are kept, keyed by that
    // index, so a job that is not an array gives an empty map.
    const Result shown = runTool("scontrol", { "-o", "show", "job", jobId }, base, 20000);
    static const QRegularExpression index("\\bArrayTaskId=(\\d+)\\b");
    static const QRegularExpression state("\\bJobState=(\\S+)");
    static const QRegularExpression exit("\\bExitCode=(\\S+)");
    for (const QString& line : shown.out.split('\n', Qt::SkipEmptyParts)) {
        const auto found = index.match(line);
        if (!found.hasMatch())
            continue;
        // State and exit code stay as Slurm prints them, e.g. "COMPLETED" and "0:0"; a field
        // missing on the line gives an empty string.
        tasks[found.captured(1).toInt()] = { state.match(line).captured(1), exit.match(line).captured(1) };
    }
    return tasks;
}

QString LocalSlurmCluster::logs() const
{
    QString text;
    // Each log that has content contributes its last 3000 characters, in this fixed order.
    for (const char* name : { "munged.out", "slurmctld.out", "slurmctld.log", "slurmd.out", "slurmd.log" }) {
        const QString content = readText(path(QString("log/") + name));
        if (!content.isEmpty())
            text += QString("--- %1 (last lines)\n%2\n").arg(name, content.right(3000));
    }
    return text;
}

void LocalSlurmCluster::stop()
{
    // Only when munged, slurmctld and slurmd all started; the queue wait ends when squeue fails,
    // shows no jobs, or after 20 s.
    if (daemons_.size() == 3) {
        // Jobs still running (a test that failed midway) end first, so that
        // no task outlives its node daemon.
        const QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
        (void)runTool("scancel", { "--full", "--partition", "test" }, base, 20000);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            const Result queue = runTool("squeue", { "-h" }, base, 10000);
            if (queue.exitCode != 0 || queue.out.trimmed().isEmpty())
                break;
            QThread::msleep(250);
        }
    }
    // The node daemon first, munged last: the others talk to it until they end.
    while (!daemons_.empty()) {
        QProcess& daemon = *daemons_.back();
        // Each daemon gets SIGTERM and 15 s to finish, then is killed.
        daemon.terminate();
        if (!daemon.waitForFinished(15000)) {
            daemon.kill();
            daemon.waitForFinished(5000);
        }
        daemons_.pop_back();
    }
    // Removes the logs too, so logs() returns nothing after stop().
    folder_.remove();
}
