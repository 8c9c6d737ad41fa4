// A TCP relay that holds every piece of data in flight for a fixed time in
// each direction, as a link between a branch and the head office does: a
// round trip of 30 ms is 15 ms each way. It only delays, it never throttles:
// every piece leaves as soon as its time has come, whatever came after it.
// scripts/bench-remote builds and starts it between the batch and the tier.
//   delay_proxy TARGET_HOST TARGET_PORT ONE_WAY_MS
// It listens on a free loopback port and prints "listening on PORT" once.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Piece {
  Clock::time_point due;
  std::vector<char> bytes;  // empty: the sender closed its side
};

// One direction of one connection: what was read waits here until it is due.
class Flight {
 public:
  void Push(Piece piece) {
    std::lock_guard<std::mutex> lock(mutex_);
    pieces_.push_back(std::move(piece));
    arrived_.notify_one();
  }
  Piece PopWhenDue() {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait(lock, [this] { return !pieces_.empty(); });
    Piece piece = std::move(pieces_.front());
    pieces_.pop_front();
    lock.unlock();
    std::this_thread::sleep_until(piece.due);
    return piece;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Piece> pieces_;
};

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = send(fd, data, size, MSG_NOSIGNAL);
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

void Relay(int from, int to, std::chrono::milliseconds delay) {
  auto flight = std::make_shared<Flight>();
  std::thread writer([flight, to] {
    for (;;) {
      const Piece piece = flight->PopWhenDue();
      if (piece.bytes.empty() || !WriteAll(to, piece.bytes.data(), piece.bytes.size())) {
        shutdown(to, SHUT_WR);
        return;
      }
    }
  });
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t got = recv(from, buffer.data(), buffer.size(), 0);
    const Clock::time_point due = Clock::now() + delay;
    if (got <= 0) {
      flight->Push({due, {}});
      break;
    }
    flight->Push({due, std::vector<char>(buffer.begin(), buffer.begin() + got)});
  }
  writer.join();
}

void NoDelay(int fd) {
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int ConnectTo(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: delay_proxy TARGET_HOST TARGET_PORT ONE_WAY_MS\n");
    return 2;
  }
  const std::string host = argv[1];
  const std::string port = argv[2];
  const std::chrono::milliseconds delay(std::atoi(argv[3]));
  signal(SIGPIPE, SIG_IGN);

  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, SOMAXCONN) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("delay_proxy");
    return 1;
  }
  std::printf("listening on %d\n", ntohs(address.sin_port));
  std::fflush(stdout);

  for (;;) {
    const int client = accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    std::thread([client, host, port, delay] {
      // A new connection costs a round trip before its first byte, as TCP's
      // handshake does over the link; what the client sends meanwhile waits.
      std::this_thread::sleep_for(2 * delay);
      const int server = ConnectTo(host, port);
      if (server < 0) {
        close(client);
        return;
      }
      NoDelay(client);
      NoDelay(server);
      std::thread back([server, client, delay] { Relay(server, client, delay); });
      Relay(client, server, delay);
      back.join();
      close(server);
      close(client);
    }).detach();
  }
}
