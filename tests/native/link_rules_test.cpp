/*
 * Checks is_openable_address against a table of addresses, each paired with whether it may be
 * opened.
 */
#include <gtest/gtest.h>

#include "shell/link_rules.hpp"

using namespace dorvelle::shell;

// The address is judged exactly as given: an uppercase scheme, a port or a bracketed IPv6 host
// passes, but a leading space or trailing newline refuses an otherwise good address.
TEST(LinkRules, OpensOnlyWebMailAndPhoneAddresses) {
  struct Case {
    const char* address;
    bool openable;
  } cases[] = {
      {"https://dorvelle.example", true},
      {"https://dorvelle.example/help?x=1#y", true},
      {"HTTP://Example.COM:8080/", true},
      {"https://[::1]:8443/", true},
      {"mailto:hello@dorvelle.example", true},
      {"tel:+441234567", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"dorvelle://localhost/index.html", false},
      {"https:evil.example", false},  // no authority
      {"https:/evil.example", false},
      {"https://user@evil.example", false},  // user info hides the host
      {"https://dorvelle.example@evil.example", false},
      {"https://evil.example\\@dorvelle.example", false},
      {"https://dorvelle.example%2F@evil", false},
      {" https://dorvelle.example", false},
      {"https://dorvelle.example/\n", false},
      {"https://", false},
      {"https://:80/", false},
      {"https://host:99999999/", false},
      {"mailto:", false},
      {"httpx://example.com", false},
      {"", false},
  };
  // EXPECT lets the loop go on after a wrong row, so the address is printed to tell the rows
  // apart.
  for (const auto& c : cases) EXPECT_EQ(is_openable_address(c.address), c.openable) << c.address;
}
