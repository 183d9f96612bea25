/*
 * Connects to a port on the loopback interface and gathers what arrives there. After startReading
 * a second thread moves bytes into a string that both threads touch under one lock, while the stop
 * and peer-closed flags are atomics. Closing raises the stop flag, joins the reader and only then
 * closes the descriptor, so the reader cannot poll a number already reused for something else.
 */
#include "tests/support/stream_test_client.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

int connectOnce(uint16_t port, int receiveBuffer) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Set before connect, because TCP settles its window scale during the handshake.
  if (receiveBuffer > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  ::close(fd);
  return -1;
}

size_t entriesOf(const char* dir) {
  size_t n = 0;
  DIR* d = opendir(dir);
  while (dirent* e = d ? readdir(d) : nullptr) n += e->d_name[0] != '.';
  if (d) closedir(d);
  return n;
}

}  // namespace

StreamTestClient::StreamTestClient(uint16_t port, double retrySeconds, int receiveBuffer) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(retrySeconds);
  for (;;) {
    socket_ = connectOnce(port, receiveBuffer);
    // The deadline is tested after an attempt, so retrySeconds 0 still tries once.
    if (socket_ >= 0 || std::chrono::steady_clock::now() >= end) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

StreamTestClient::~StreamTestClient() { close(); }

bool StreamTestClient::send(const std::string& bytes) {
  // MSG_NOSIGNAL gives an error return instead of SIGPIPE; a partial write counts as failure too.
  return socket_ >= 0 &&
         ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

void StreamTestClient::startReading() {
  if (socket_ >= 0 && !reader_.joinable()) reader_ = std::thread(&StreamTestClient::readLoop, this);
}

void StreamTestClient::readLoop() {
  char buffer[65536];
  while (!stop_) {
    pollfd p{socket_, POLLIN, 0};
    // The 100 ms timeout lets the loop notice stop_ on a silent connection, which bounds the join
    // in close.
    int r = ::poll(&p, 1, 100);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero is an orderly end, a negative count a reset or other error; both are recorded as the
    // peer's close.
    if (n <= 0) {
      peerClosed_ = true;
      return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    bytes_.append(buffer, static_cast<size_t>(n));
  }
}

bool StreamTestClient::waitClosedByPeer(double seconds) {
  return waitUntil(seconds, [this] { return peerClosed_.load(); });
}

std::string StreamTestClient::received() {
  std::lock_guard<std::mutex> guard(lock_);
  return bytes_;
}

size_t StreamTestClient::receivedSize() {
  std::lock_guard<std::mutex> guard(lock_);
  return bytes_.size();
}

void StreamTestClient::close() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

void StreamTestClient::reset() {
  if (socket_ >= 0) {
    // Linger with zero seconds makes the close below drop unsent data and send RST.
    linger abort{1, 0};
    ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  close();
}

uint16_t probeFreeTcpPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t size = sizeof a;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

size_t openDescriptorCount() { return entriesOf("/proc/self/fd") - 1; }  // less readdir's own
size_t threadCount() { return entriesOf("/proc/self/task"); }
