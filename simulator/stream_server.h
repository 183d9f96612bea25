// The TCP stream of one simulated station: a server that listens on a port, accepts any number
// of clients and sends every packet to all of them. Each client has a thread of its own that
// reads and drops what the client sends and notices when the client goes away.
//
// POSIX form of the event-driven design (notes for this platform):
// - The accept thread waits with poll() on the listening socket and on a wake-up pipe that the
//   destructor and ending clients write to; each client thread waits with poll() in 100 ms
//   steps on its socket and looks at its stop request after each step.
// - The listening socket binds the IPv4 any address with SO_REUSEADDR, so that a new run takes
//   the port again at once. Every socket is close-on-exec.
// - sendAll never blocks the caller on a socket: sends are non-blocking with MSG_NOSIGNAL (a
//   vanished peer never raises SIGPIPE), and what a client's socket cannot take at once waits
//   in that client's queue, which its own thread and the next sendAll drain in order. A client
//   whose queue passes the limit has fallen too far behind: it is dropped and its socket
//   closed. Other clients are not affected.
// - The pieces of one packet are sent with MSG_MORE, so that the system sends them together.
// - A client whose peer closes takes itself out of the list; the accept thread then joins its
//   thread and frees it, closing its socket. The destructor stops every client, gives each up
//   to a bounded time to send what it still queues, reads what its peer sent (so the close is
//   orderly, not a reset), and frees it once its thread has ended.
#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

class StreamClient;

class StreamServer {
 public:
  static constexpr size_t defaultQueueLimit = 1u << 20;  // bytes a client may lag behind
  static constexpr int drainMilliseconds = 1000;  // the destructor's wait for queued bytes

  explicit StreamServer(size_t queueLimit = defaultQueueLimit);
  ~StreamServer();
  StreamServer(const StreamServer&) = delete;
  StreamServer& operator=(const StreamServer&) = delete;

  // 1 when listening on the port (0 to 65535; 0: a port the system chooses), else 0, also when
  // it already listens.
  uint32_t listenOn(uint32_t port);
  // Sends the bytes to every client in the order of acceptance; true. more: the next call
  // continues the same packet (the pieces may go out together). A client accepted between
  // the pieces of a packet starts with the next packet, so every client sees whole packets.
  bool sendAll(const void* bytes, size_t length, bool more = false);
  // Takes the client out of the list; false for null or a client not in it.
  bool removeClient(StreamClient* client);

  uint32_t port() const { return port_; }  // as given to listenOn; 0xFFFFFFFF before
  uint16_t localPort() const;              // the port listened on; 0 when not listening
  size_t clientCount();                    // clients in the list
  size_t droppedCount();                   // clients dropped for lagging, since construction

 private:
  friend class StreamClient;
  bool acceptClient();
  void acceptLoop();
  void wake();                      // the accept thread looks at its work
  bool eraseListed(StreamClient* client);  // with the lock held
  void clientEnded(StreamClient* client);  // a client thread that took itself out ends
  void reapEnded();                 // joins and frees ended clients
  void stopClients();

  uint32_t port_ = 0xFFFFFFFF;
  int listenSocket_ = -1;
  int wakePipe_[2] = {-1, -1};
  std::thread acceptThread_;
  bool stopping_ = false;  // guarded by lock_
  bool midPacket_ = false;  // guarded by lock_: the last sendAll continues on the next
  std::list<StreamClient*> clients_;
  std::list<StreamClient*> ended_;  // out of the list, their threads ending
  size_t dropped_ = 0;
  std::mutex lock_;
  size_t queueLimit_;
};
