// A TCP client of a station stream on 127.0.0.1, for the tests, the tools and the benches: it
// connects, reads on a thread of its own until the peer closes (or it is closed), and keeps
// what it received. Every wait is bounded in time.
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class StreamTestClient {
 public:
  // Connects to 127.0.0.1:port, trying again for up to retrySeconds while nobody listens.
  // receiveBuffer > 0 sets SO_RCVBUF first (a small one makes a client that never reads
  // fall behind soon).
  explicit StreamTestClient(uint16_t port, double retrySeconds = 0, int receiveBuffer = 0);
  ~StreamTestClient();
  StreamTestClient(const StreamTestClient&) = delete;
  StreamTestClient& operator=(const StreamTestClient&) = delete;

  bool connected() const { return socket_ >= 0; }
  bool send(const std::string& bytes);
  void startReading();                // the reader thread keeps every byte
  bool waitClosedByPeer(double seconds);  // true once the peer closed (or reset) the connection
  bool closedByPeer() const { return peerClosed_; }
  std::string received();
  size_t receivedSize();
  void close();  // ends the reader and closes the connection
  void reset();  // the same, with a reset instead of an orderly close

 private:
  void readLoop();
  int socket_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> peerClosed_{false};
  std::mutex lock_;
  std::string bytes_;
};

// A port nobody listens on now, found by binding port 0 on the any address.
uint16_t probeFreeTcpPort();

// What the process holds now: open descriptors (/proc/self/fd) and threads (/proc/self/task).
size_t openDescriptorCount();
size_t threadCount();

// Waits up to seconds, in short steps, until done() holds; gives done() at the end.
template <typename Done>
bool waitUntil(double seconds, Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}
