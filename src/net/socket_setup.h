// Socket plumbing for the connection engine: the listening socket, the options
// every accepted socket gets, and the descriptor limit.
#pragma once
#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace mervane::net {

constexpr int ListenBacklog = 200;

// A nonblocking IPv4 listening socket bound to address:port, or -1 with the
// reason in error. An empty address or "0.0.0.0" means every local address.
int OpenListener(const std::string& address, uint16_t port, std::string& error);

// The port a bound socket really got (for port 0), or 0.
uint16_t LocalPort(int fd);

// Keep-alive so vanished tablets do not hold a slot for ever, and no Nagle
// delay, since answers are written in one piece.
void TuneAcceptedSocket(int fd);

// Lifts the soft descriptor limit to the hard one, and the hard one to need
// when it is lower and the process may; thousands of clients plus files need
// more than the usual 1,024. Returns the soft limit it leaves.
uint64_t RaiseDescriptorLimit(uint64_t need);

// Dotted IPv4 text of an address.
std::string AddressText(const sockaddr_in& address);

}  // namespace mervane::net
