// PLACEHOLDER - being written
#include "workthread.h"
WorkThread::WorkThread() = default;
WorkThread::~WorkThread() = default;
void WorkThread::SetDecode(int d) { decode = d; }
void WorkThread::SetOutputDir(const QString &dir) { outputDir = dir; }
void WorkThread::AddFile(const QString &path) { files.append(path); }
void WorkThread::Stop() { stopFlag = true; }
void WorkThread::StopIfAlive(const QPointer<WorkThread> &) {}
void WorkThread::Process() { emit Finished(); }
void WorkThread::EncodeFile(QString, QString) {}
void WorkThread::DecodeFile(QString, QString) {}
