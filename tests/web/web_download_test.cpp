// The attachment header of the browsers' download.
#include <gtest/gtest.h>

#include "web/web_download.h"

namespace {

TEST(AttachmentDisposition, NamesTravelAsAPlainFallbackAndAsUtf8) {
  struct Case {
    const char* Name;
    const char* Expected;
  } cases[] = {
      {"notes.txt", "attachment; filename=\"notes.txt\"; filename*=UTF-8''notes.txt"},
      {"a b.pdf", "attachment; filename=\"a b.pdf\"; filename*=UTF-8''a%20b.pdf"},
      {"\"quoted\";x\\y.txt", "attachment; filename=\"_quoted__x_y.txt\"; filename*=UTF-8''%22quoted%22%3Bx%5Cy.txt"},
      {"\xC3\xA9t\xC3\xA9.doc", "attachment; filename=\"__t__.doc\"; filename*=UTF-8''%C3%A9t%C3%A9.doc"},
      {"line\r\nbreak", "attachment; filename=\"line__break\"; filename*=UTF-8''line%0D%0Abreak"},
      {"", "attachment; filename=\"download\"; filename*=UTF-8''"},
  };
  for (const Case& c : cases) EXPECT_EQ(mervane::AttachmentDisposition(c.Name), c.Expected) << c.Name;
}

}  // namespace
