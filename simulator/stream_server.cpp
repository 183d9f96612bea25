#include "simulator/stream_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <vector>

namespace {

constexpr int clientWaitMs = 100;    // a client thread's poll step
constexpr int acceptBackoffMs = 100;  // after a failed accept (out of descriptors, memory)
constexpr size_t receiveBytes = 4096;
constexpr int lingerReads = 64;  // reads of what a peer sent, before its socket closes
constexpr int sendFlags = MSG_DONTWAIT | MSG_NOSIGNAL;

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

// One accepted connection. Its thread reads and drops what the peer sends, sends what the
// queue holds when the socket can take it, and ends when the peer closes, when it is dropped
// or when the server stops it.
class StreamClient {
 public:
  StreamClient(int socket, StreamServer* owner) : socket_(socket), owner_(owner) {}
  ~StreamClient() { ::close(socket_); }
  StreamClient(const StreamClient&) = delete;
  StreamClient& operator=(const StreamClient&) = delete;

  void start() { thread_ = std::thread(&StreamClient::run, this); }

  // Accepted while a packet was going out: the client gets nothing of it and starts with the
  // next packet. Guarded by the server's lock.
  bool waitsForPacket = false;

  // Sends or queues the bytes, in order after what is queued; false when the client is no
  // longer served (dropped now or before, or its connection failed). *lagging: dropped now for
  // passing the queue limit.
  bool send(const uint8_t* bytes, size_t n, bool more, size_t limit, bool* lagging) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (closed_) return false;
    size_t sent = 0;
    if (queued() == 0 && !sendSome(bytes, n, more, &sent)) return false;
    if (sent == n) return true;
    queue_.insert(queue_.end(), bytes + sent, bytes + n);
    if (!flush()) return false;
    if (queued() <= limit) return true;
    *lagging = true;
    closeLocked();
    return false;
  }

  void requestStop() { stopRequest_ = true; }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  size_t queued() const { return queue_.size() - head_; }

  // One non-blocking send; false when the connection failed (it is then closed).
  bool sendSome(const uint8_t* bytes, size_t n, bool more, size_t* sent) {
    ssize_t r = ::send(socket_, bytes, n, sendFlags | (more ? MSG_MORE : 0));
    if (r >= 0) {
      *sent = static_cast<size_t>(r);
      return true;
    }
    *sent = 0;
    if (wouldBlock(errno)) return true;
    closeLocked();
    return false;
  }

  // Sends what the queue holds as far as the socket takes it; false when the connection failed.
  bool flush() {
    while (queued() > 0) {
      size_t sent = 0;
      if (!sendSome(queue_.data() + head_, queued(), false, &sent)) return false;
      if (sent == 0) break;
      head_ += sent;
    }
    if (head_ == queue_.size()) {
      queue_.clear();
      head_ = 0;
    } else if (head_ > queue_.size() / 2) {
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
    return true;
  }

  // No more sends; the shutdown wakes the client's own poll, which then ends the client.
  void closeLocked() {
    closed_ = true;
    std::vector<uint8_t>().swap(queue_);
    head_ = 0;
    ::shutdown(socket_, SHUT_RDWR);
  }

  bool hasQueue() {
    std::lock_guard<std::mutex> guard(mutex_);
    return queued() > 0;
  }
  bool flushNow() {
    std::lock_guard<std::mutex> guard(mutex_);
    return !closed_ && flush();
  }
  bool isClosed() {
    std::lock_guard<std::mutex> guard(mutex_);
    return closed_;
  }

  // Reads what the peer sent and drops it; false when the peer has closed or the read failed.
  bool receive() {
    uint8_t buffer[receiveBytes];
    ssize_t r = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (r > 0) return true;
    return r < 0 && wouldBlock(errno);
  }

  // The server is going: what is queued goes out within the bound, then the connection ends
  // in order (what the peer sent is read first, so the close is not a reset).
  void drain() {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(StreamServer::drainMilliseconds);
    while (hasQueue() && std::chrono::steady_clock::now() < end) {
      pollfd p{socket_, POLLOUT, 0};
      if (::poll(&p, 1, clientWaitMs) < 0 && errno != EINTR) break;
      if ((p.revents & (POLLERR | POLLHUP)) || !flushNow()) break;
    }
    ::shutdown(socket_, SHUT_WR);
    for (int round = 0; round < lingerReads && !isClosed(); ++round) {
      pollfd p{socket_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0 || !receive()) break;
    }
  }

  void run() {
    for (;;) {
      pollfd p{socket_, static_cast<short>(POLLIN | (hasQueue() ? POLLOUT : 0)), 0};
      int r = ::poll(&p, 1, clientWaitMs);
      if (stopRequest_) return drain();
      if (r < 0 && errno != EINTR) return;  // a failing wait ends the thread
      if (r <= 0) continue;
      bool open = true;
      if (p.revents & POLLOUT) open = flushNow();
      if (open && (p.revents & (POLLIN | POLLHUP | POLLERR))) open = receive();
      if (!open || isClosed()) return owner_->clientEnded(this);
    }
  }

  const int socket_;
  StreamServer* const owner_;
  std::atomic<bool> stopRequest_{false};
  std::mutex mutex_;  // the queue, the closed flag and the sends on the socket
  std::vector<uint8_t> queue_;
  size_t head_ = 0;  // first byte of queue_ not yet sent
  bool closed_ = false;
  std::thread thread_;
};

StreamServer::StreamServer(size_t queueLimit) : queueLimit_(queueLimit) {
  if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe_[0] = wakePipe_[1] = -1;
}

StreamServer::~StreamServer() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  wake();
  if (acceptThread_.joinable()) acceptThread_.join();
  if (listenSocket_ >= 0) ::close(listenSocket_);
  listenSocket_ = -1;
  stopClients();
  reapEnded();
  for (int& fd : wakePipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

uint32_t StreamServer::listenOn(uint32_t port) {
  port_ = port;
  if (listenSocket_ >= 0 || wakePipe_[0] < 0 || port > 65535) return 0;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return 0;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    ::close(fd);
    return 0;
  }
  listenSocket_ = fd;
  try {
    acceptThread_ = std::thread(&StreamServer::acceptLoop, this);
  } catch (const std::system_error&) {
    ::close(fd);
    listenSocket_ = -1;
    return 0;
  }
  return 1;
}

uint16_t StreamServer::localPort() const {
  if (listenSocket_ < 0) return 0;
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(listenSocket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

bool StreamServer::sendAll(const void* bytes, size_t length, bool more) {
  std::lock_guard<std::mutex> guard(lock_);
  for (StreamClient* client : clients_) {
    if (client->waitsForPacket) {
      client->waitsForPacket = more;  // the packet's last piece: the next one is whole
      continue;
    }
    bool lagging = false;
    client->send(static_cast<const uint8_t*>(bytes), length, more, queueLimit_, &lagging);
    if (lagging) ++dropped_;
  }
  midPacket_ = more;
  return true;
}

bool StreamServer::removeClient(StreamClient* client) {
  if (!client) return false;
  std::lock_guard<std::mutex> guard(lock_);
  return eraseListed(client);
}

bool StreamServer::eraseListed(StreamClient* client) {
  for (auto it = clients_.begin(); it != clients_.end(); ++it) {
    if (*it != client) continue;
    clients_.erase(it);
    return true;
  }
  return false;
}

size_t StreamServer::clientCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return clients_.size();
}

size_t StreamServer::droppedCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return dropped_;
}

bool StreamServer::acceptClient() {
  int fd = ::accept4(listenSocket_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return wouldBlock(errno) || errno == ECONNABORTED;
  StreamClient* client = new StreamClient(fd, this);
  std::lock_guard<std::mutex> guard(lock_);
  client->waitsForPacket = midPacket_;
  clients_.push_back(client);
  try {
    client->start();  // in the list before its thread runs, so that it can always leave it
  } catch (const std::system_error&) {
    clients_.pop_back();
    delete client;
    return false;
  }
  return true;
}

void StreamServer::acceptLoop() {
  for (;;) {
    pollfd p[2] = {{listenSocket_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;  // a failing wait ends the thread
    }
    if (p[1].revents) {
      char bytes[64];
      while (::read(wakePipe_[0], bytes, sizeof bytes) > 0) {
      }
    }
    reapEnded();
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (stopping_) break;
    }
    if ((p[0].revents & POLLIN) && !acceptClient()) ::poll(&p[1], 1, acceptBackoffMs);
  }
}

void StreamServer::wake() {
  if (wakePipe_[1] < 0) return;
  const char byte = 1;
  // A full pipe already holds a wake-up.
  ssize_t ignored = ::write(wakePipe_[1], &byte, 1);
  (void)ignored;
}

void StreamServer::clientEnded(StreamClient* client) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Not listed: the destructor has taken it and frees it after its thread has ended.
    if (!eraseListed(client)) return;
    ended_.push_back(client);
  }
  wake();
}

void StreamServer::reapEnded() {
  std::list<StreamClient*> ended;
  {
    std::lock_guard<std::mutex> guard(lock_);
    ended.swap(ended_);
  }
  for (StreamClient* client : ended) {
    client->join();
    delete client;
  }
}

// Every client drains in parallel within the bound; each is freed once its thread has ended.
void StreamServer::stopClients() {
  std::list<StreamClient*> taken;
  {
    std::lock_guard<std::mutex> guard(lock_);
    taken.swap(clients_);
  }
  for (StreamClient* client : taken) client->requestStop();
  for (StreamClient* client : taken) {
    client->join();
    delete client;
  }
}
