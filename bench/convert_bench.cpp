// convert-bench encode|decode OUTDIR FILE...
// Runs one real conversion job, wired as the window wires it (the worker on a
// thread of its own, queued reports), so that timing it measures the whole
// file-to-file path. Exits 0 when every file converted, 1 when any failed.
#include "workthread.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringList>
#include <QThread>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The worker also logs each failure as a warning; the reasons are
    // printed once below, from its reports.
    QLoggingCategory::setFilterRules(QStringLiteral("default.warning=false"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4 || (args.at(1) != QLatin1String("encode") && args.at(1) != QLatin1String("decode"))) {
        std::fprintf(stderr, "usage: convert-bench encode|decode OUTDIR FILE...\n");
        return 2;
    }

    auto *thread = new QThread;
    auto *worker = new WorkThread;
    for (int i = 3; i < args.size(); ++i)
        worker->AddFile(args.at(i));
    worker->SetDecode(args.at(1) == QLatin1String("decode") ? 1 : 0);
    worker->SetOutputDir(args.at(2));
    worker->moveToThread(thread);

    int failed = 0;
    QObject::connect(thread, &QThread::started, worker, &WorkThread::Process);
    QObject::connect(worker, &WorkThread::Finished, thread, &QThread::quit);
    QObject::connect(worker, &WorkThread::Finished, worker, &QObject::deleteLater);
    QObject::connect(worker, &WorkThreadReports::FileFailed, &app, [&failed](int, const QString &reason) {
        ++failed;
        std::fprintf(stderr, "%s\n", qUtf8Printable(reason));
    });
    // Queued after every report of the run, so none is lost.
    QObject::connect(thread, &QThread::finished, &app, &QCoreApplication::quit);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);

    thread->start();
    app.exec();
    return failed ? 1 : 0;
}
