#pragma once
// A relay between a client and a tier on a free loopback port, which can
// drop the tier's reply to a request on purpose: the tier has answered,
// and the client's connection is closed before the answer reaches it, as
// when a branch's link drops at that moment. It can also answer requests
// of a path itself, as a tier that met a failure would, without passing
// them on. Plain http, one request after another on each connection,
// bodies of a Content-Length.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tq::test {

class ReplyDropper {
 public:
  explicit ReplyDropper(int tierPort);
  ~ReplyDropper();
  ReplyDropper(const ReplyDropper&) = delete;
  ReplyDropper& operator=(const ReplyDropper&) = delete;

  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The next reply to a request of this path is dropped; `then` runs once
  // the tier has answered it and before the client may ask again.
  void DropNextReplyTo(std::string path, std::function<void()> then = {});
  int Dropped() const { return dropped_; }
  // The next `times` requests of this path are answered with this body
  // (JSON, of the status given) and never reach the tier.
  void AnswerInsteadOf(std::string path, std::string body, int times, int status = 200);
  int Answered() const { return answered_; }
  // The head of the last request of this path the relay saw.
  std::string LastHeadOf(const std::string& path);

 private:
  void Accept();
  void Relay(int client);

  int listener_ = -1;
  int port_ = 0;
  int tierPort_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> dropped_{0};
  std::atomic<int> answered_{0};
  std::mutex mutex_;
  std::string dropPath_;
  std::function<void()> then_;
  std::string answerPath_;
  std::string answerBody_;
  int answersLeft_ = 0;
  int answerStatus_ = 200;
  std::string lastHead_;
  std::thread acceptor_;
  std::vector<std::thread> relays_;
  std::vector<int> clients_;
};

}  // namespace tq::test
