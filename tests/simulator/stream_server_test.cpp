/*
 * Exercises StreamServer over real local connections: taking and refusing ports, sending the same
 * packets to several clients, dropping one that does not read, and cleaning up. Clients are
 * accepted and removed in the background, so the tests wait for clientCount to reach a value
 * before they go on. Descriptor and thread counts taken before a server exists are compared again
 * once server and clients are gone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "simulator/stream_server.h"
#include "tests/support/stream_test_client.h"

namespace {

// Packet i: its number in 6 digits, then a filler of 100 to 700 bytes that depends on i.
std::string numberedPacket(int i) {
  char head[8];
  std::snprintf(head, sizeof head, "%06d", i);
  return std::string(head) + std::string(100 * (i % 7 + 1), static_cast<char>('a' + i % 26));
}

TEST(StreamServer, ListenOnTakesAFreePortOnceAndAPortAgainRightAfterItsServer) {
  auto first = std::make_unique<StreamServer>();
  EXPECT_EQ(first->port(), 0xFFFFFFFFu);
  EXPECT_EQ(first->localPort(), 0);
  ASSERT_EQ(first->listenOn(0), 1u);
  const uint16_t port = first->localPort();
  ASSERT_NE(port, 0);
  EXPECT_EQ(first->listenOn(0), 0u) << "already listening";
  EXPECT_TRUE(first->sendAll("x", 1)) << "no clients: nothing sent";

  struct Case {
    uint32_t port;
    const char* why;
  };
  // 65536 cut to 16 bits would be 0, which asks for a free port and would succeed, so the range
  // has to be checked on the full value. After a refusal port() still reports the number asked
  // for, but localPort() stays 0.
  const Case refused[] = {{port, "in use"}, {65536, "beyond 65535"}, {0xFFFFFFFF, "far beyond"}};
  for (const Case& c : refused) {
    StreamServer other;
    EXPECT_EQ(other.listenOn(c.port), 0u) << c.why;
    EXPECT_EQ(other.port(), c.port);
    EXPECT_EQ(other.localPort(), 0);
    EXPECT_TRUE(other.sendAll("x", 1));
  }

  // A connection the server closed first leaves the port in TIME_WAIT; the next server still
  // takes the port at once.
  StreamTestClient client(port);
  ASSERT_TRUE(client.connected());
  // The server must have accepted the client, or it would have no connection to close first.
  ASSERT_TRUE(waitUntil(10, [&] { return first->clientCount() == 1; }));
  first.reset();
  StreamServer again;
  EXPECT_EQ(again.listenOn(port), 1u);
}

TEST(StreamServer, EveryRemainingClientGetsEveryPacketAndNoneHoldsTheSenderUp) {
  const size_t descriptorsBefore = openDescriptorCount();
  const size_t threadsBefore = threadCount();
  std::string expected;
  // Declared outside the block so that the clients outlive the server and can read what it still
  // delivers while closing.
  std::unique_ptr<StreamTestClient> readerA, readerB, stuck;
  double longestSend = 0;
  {
    StreamServer server(64 * 1024);
    ASSERT_EQ(server.listenOn(0), 1u);
    const uint16_t port = server.localPort();
    readerA = std::make_unique<StreamTestClient>(port);
    readerB = std::make_unique<StreamTestClient>(port);
    stuck = std::make_unique<StreamTestClient>(port, 0, 4096);  // never reads
    ASSERT_TRUE(readerA->connected() && readerB->connected() && stuck->connected());
    readerA->startReading();
    readerB->startReading();
    // All three must be listed before the first packet, since the readers are expected to have the
    // stream from its start.
    ASSERT_TRUE(waitUntil(10, [&] { return server.clientCount() == 3; }));

    // A client that connects, sends and leaves: what it sent is dropped, and it leaves the list.
    {
      StreamTestClient leaver(port);
      ASSERT_TRUE(waitUntil(10, [&] { return server.clientCount() == 4; }));
      EXPECT_TRUE(leaver.send(std::string(10000, 'q')));
    }
    ASSERT_TRUE(waitUntil(10, [&] { return server.clientCount() == 3; }));

    // Send until the stuck client has been dropped (bounded in count and time).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int sent = 0;
    // Goes on to at least 2000 packets, about 800 kB, even if the drop comes early, so the readers
    // are also served after it.
    while ((server.droppedCount() == 0 || sent < 2000) && sent < 200000 &&
           std::chrono::steady_clock::now() < end) {
      const std::string p = numberedPacket(sent++);
      auto begin = std::chrono::steady_clock::now();
      EXPECT_TRUE(server.sendAll(p.data(), p.size()));
      std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
      if (took.count() > longestSend) longestSend = took.count();
      expected += p;
    }
    EXPECT_EQ(server.droppedCount(), 1u) << "after " << sent << " packets";
    EXPECT_TRUE(waitUntil(10, [&] { return server.clientCount() == 2; }));
    // The server goes with both readers connected.
  }
  // Measured over all sends, including those made while the stuck client was holding data back.
  EXPECT_LT(longestSend, 1.0) << "a send waits for no client";
  for (StreamTestClient* reader : {readerA.get(), readerB.get()}) {
    EXPECT_TRUE(reader->waitClosedByPeer(20)) << "the server closes its connections";
    EXPECT_EQ(reader->receivedSize(), expected.size());
    EXPECT_TRUE(reader->received() == expected) << "every packet, in order";
  }
  // Starts reading only now that the server is gone: it finds what had reached it before the drop,
  // less than the full stream, and then the end of the connection.
  stuck->startReading();
  EXPECT_TRUE(stuck->waitClosedByPeer(20)) << "the dropped client's connection was closed";
  EXPECT_LT(stuck->receivedSize(), expected.size());
  readerA.reset();
  readerB.reset();
  stuck.reset();
  EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
  // Descriptors are compared at once, but threads may take a moment to finish, hence the wait.
  EXPECT_TRUE(waitUntil(5, [&] { return threadCount() == threadsBefore; }));
}

TEST(StreamServer, AClientAcceptedBetweenThePiecesOfAPacketStartsWithTheNextPacket) {
  StreamServer server;
  ASSERT_EQ(server.listenOn(0), 1u);
  StreamTestClient early(server.localPort());
  early.startReading();
  ASSERT_TRUE(waitUntil(10, [&] { return server.clientCount() == 1; }));
  // The third argument says that more pieces of this packet follow; a call without it ends the
  // packet.
  server.sendAll("<1a", 3, true);
  StreamTestClient late(server.localPort());
  late.startReading();
  // The late client has to be listed while packet 1 is still open, or the case would not arise. It
  // then misses "1b" and "1c>" and gets 3 bytes, while the early one gets 8 + 3 = 11.
  ASSERT_TRUE(waitUntil(10, [&] { return server.clientCount() == 2; }));
  server.sendAll("1b", 2, true);
  server.sendAll("1c>", 3);
  server.sendAll("<2>", 3);
  ASSERT_TRUE(waitUntil(10, [&] { return late.receivedSize() == 3; }));
  ASSERT_TRUE(waitUntil(10, [&] { return early.receivedSize() == 11; }));
  EXPECT_EQ(late.received(), "<2>");
  EXPECT_EQ(early.received(), "<1a1b1c><2>");
}

TEST(StreamServer, ClientsThatComeAndGoLeaveNothingBehind) {
  const size_t descriptorsBefore = openDescriptorCount();
  const size_t threadsBefore = threadCount();
  auto server = std::make_unique<StreamServer>();
  ASSERT_EQ(server->listenOn(0), 1u);
  const uint16_t port = server->localPort();
  // Each client sends and leaves, every other one with a reset; sends that meet a vanished
  // peer fail quietly (no SIGPIPE ends this process).
  for (int round = 0; round < 20; ++round) {
    StreamTestClient c(port);
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(waitUntil(10, [&] { return server->clientCount() == 1; }));
    c.send("hello");
    server->sendAll("packet", 6);
    // Odd rounds reset the connection, even rounds close it normally.
    round % 2 ? c.reset() : c.close();
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(server->sendAll("after", 5));
    ASSERT_TRUE(waitUntil(10, [&] { return server->clientCount() == 0; })) << round;
  }
  // Three descriptors: one for the socket and two for the ends of the pipe.
  EXPECT_TRUE(waitUntil(10, [&] { return openDescriptorCount() == descriptorsBefore + 3; }))
      << "the listening socket and the wake-up pipe are all that is left";

  // Clients still connected when the server goes, one of them idle since it connected.
  StreamTestClient idle(port), reading(port);
  reading.startReading();
  ASSERT_TRUE(waitUntil(10, [&] { return server->clientCount() == 2; }));
  server->sendAll("last", 4);
  ASSERT_TRUE(waitUntil(10, [&] { return reading.receivedSize() == 4; }));
  server.reset();
  EXPECT_TRUE(reading.waitClosedByPeer(10));
  idle.startReading();
  EXPECT_TRUE(idle.waitClosedByPeer(10));
  EXPECT_EQ(idle.received(), "last");
  // The clients' own sockets count as descriptors too, so they are closed before the comparison.
  idle.close();
  reading.close();
  EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
  EXPECT_TRUE(waitUntil(5, [&] { return threadCount() == threadsBefore; }));
}

}  // namespace
