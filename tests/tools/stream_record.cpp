// Records a station's stream for the Octave tests.
//   stream_record --free-port            prints a TCP port nobody listens on now
//   stream_record PORT FILE [SECONDS]    connects to 127.0.0.1:PORT (trying for up to SECONDS,
//                                        30 by default), writes FILE.connected once connected,
//                                        keeps every byte until the server closes the
//                                        connection (at most SECONDS more), writes them to FILE
// Exit status 0 when the server closed the connection, 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/stream_test_client.h"
#include "tests/support/test_paths.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--free-port") {
    std::printf("%u\n", static_cast<unsigned>(probeFreeTcpPort()));
    return 0;
  }
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: stream_record --free-port | stream_record PORT FILE [SECONDS]\n");
    return 2;
  }
  const long port = std::strtol(argv[1], nullptr, 10);
  const double seconds = argc == 4 ? std::strtod(argv[3], nullptr) : 30.0;
  if (port <= 0 || port > 65535 || !(seconds > 0 && seconds <= 600)) {
    std::fprintf(stderr, "stream_record: port 1 to 65535, seconds up to 600\n");
    return 2;
  }
  const std::string file = argv[2];
  StreamTestClient client(static_cast<uint16_t>(port), seconds);
  if (!client.connected()) {
    std::fprintf(stderr, "stream_record: nobody listens on port %ld\n", port);
    return 1;
  }
  client.startReading();
  writeWholeFile(file + ".connected", "");
  const bool closed = client.waitClosedByPeer(seconds);
  writeWholeFile(file, client.received());
  return closed ? 0 : 1;
}
