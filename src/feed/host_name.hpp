#pragma once
// Whether a URL's host is an address rather than a name: TLS sends the server name
// only for names (an address is still checked against the certificate).
#include <arpa/inet.h>

#include <string>

namespace tickvane::feed {

inline bool is_ip_literal(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace tickvane::feed
