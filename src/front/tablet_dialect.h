// The tablets' form of an answer: the two-line head and the body.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace mervane {

// Appends "HTTP/1.1 200 OK\r\nContent-Length: N\r\n\r\n" to out.
void AppendHttpHead(std::string& out, uint64_t contentLength);
// That head and the UTF-8 body.
std::string HttpResponse(std::u16string_view envelope);

}  // namespace mervane
