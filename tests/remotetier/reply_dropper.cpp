#include "reply_dropper.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>

namespace tq::test {
namespace {

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// One http message (a request or a reply) as it came: its head and a body
// of the head's Content-Length. Nullopt when the connection ended first.
std::optional<std::string> ReadMessage(int fd, std::string& pending) {
  for (;;) {
    const size_t headEnd = pending.find("\r\n\r\n");
    if (headEnd != std::string::npos) {
      size_t length = 0;
      std::string head = pending.substr(0, headEnd);
      for (char& c : head) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      const size_t field = head.find("\r\ncontent-length:");
      if (field != std::string::npos) length = std::stoul(head.substr(field + 17));
      const size_t whole = headEnd + 4 + length;
      if (pending.size() >= whole) {
        std::string message = pending.substr(0, whole);
        pending.erase(0, whole);
        return message;
      }
    }
    char buffer[65536];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    pending.append(buffer, static_cast<size_t>(n));
    // A TLS handshake (a client asking whether the tier speaks https after
    // a dropped reply): not http, closed at once, as a plain http tier does.
    if (pending[0] == '\x16') return std::nullopt;
  }
}

int ConnectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

ReplyDropper::ReplyDropper(int tierPort) : tierPort_(tierPort) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("the relay cannot listen");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

ReplyDropper::~ReplyDropper() {
  stopping_ = true;
  shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  close(listener_);
  // A client that keeps its connection open must not keep a relay waiting.
  for (const int client : clients_) shutdown(client, SHUT_RDWR);
  for (std::thread& relay : relays_) relay.join();
  for (const int client : clients_) close(client);
}

void ReplyDropper::DropNextReplyTo(std::string path, std::function<void()> then) {
  const std::lock_guard<std::mutex> lock(mutex_);
  dropPath_ = std::move(path);
  then_ = std::move(then);
}

void ReplyDropper::AnswerInsteadOf(std::string path, std::string body, int times, int status) {
  const std::lock_guard<std::mutex> lock(mutex_);
  answerPath_ = std::move(path);
  answerBody_ = std::move(body);
  answersLeft_ = times;
  answerStatus_ = status;
}

std::string ReplyDropper::LastHeadOf(const std::string& path) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::string line = lastHead_.substr(0, lastHead_.find("\r\n"));
  return line.find(" " + path + " ") != std::string::npos ? lastHead_ : std::string();
}

void ReplyDropper::Accept() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, 100) <= 0) continue;
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    clients_.push_back(client);
    relays_.emplace_back([this, client] { Relay(client); });
  }
}

void ReplyDropper::Relay(int client) {
  const int tier = ConnectTo(tierPort_);
  std::string fromClient;
  std::string fromTier;
  while (tier >= 0 && !stopping_) {
    const std::optional<std::string> request = ReadMessage(client, fromClient);
    if (!request) break;
    std::optional<std::string> instead;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const std::string line = request->substr(0, request->find("\r\n"));
      lastHead_ = request->substr(0, request->find("\r\n\r\n"));
      if (answersLeft_ > 0 && line.find(" " + answerPath_ + " ") != std::string::npos) {
        --answersLeft_;
        instead = "HTTP/1.1 " + std::to_string(answerStatus_) + (answerStatus_ == 200 ? " OK" : " Service Unavailable") +
                  "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(answerBody_.size()) +
                  "\r\n\r\n" + answerBody_;
      }
    }
    if (instead) {
      ++answered_;
      if (!SendAll(client, *instead)) break;
      continue;
    }
    if (!SendAll(tier, *request)) break;
    const std::optional<std::string> reply = ReadMessage(tier, fromTier);
    if (!reply) break;
    std::function<void()> then;
    bool drop = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const std::string line = request->substr(0, request->find("\r\n"));
      if (!dropPath_.empty() && line.find(" " + dropPath_ + " ") != std::string::npos) {
        drop = true;
        dropPath_.clear();
        then = std::move(then_);
      }
    }
    if (drop) {
      ++dropped_;
      if (then) then();
      break;
    }
    if (!SendAll(client, *reply)) break;
  }
  if (tier >= 0) close(tier);
  // Closed for the client; the descriptor is freed with the relay.
  shutdown(client, SHUT_RDWR);
}

}  // namespace tq::test
