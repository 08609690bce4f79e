#pragma once
// Runs a blocking call on a worker thread while the GUI thread keeps
// processing events, and returns its result once it is done.
#include <QEventLoop>
#include <QMetaObject>
#include <thread>
#include <utility>

namespace tvd::ripper {

template <class F>
auto runOnWorker(F&& f) -> decltype(f()) {
  using R = decltype(f());
  R result{};
  QEventLoop loop;
  std::thread t([&] {
    result = f();
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  loop.exec();
  t.join();
  return result;
}

}  // namespace tvd::ripper
