// Which documents the app's web setup gives the bridge to, as each build
// setting has it: the app's own scheme always, the dev server's origin only
// in a dev-server build.
#include <gtest/gtest.h>

#include "platform/memory/memory_platform.hpp"
#include "shell/app.hpp"
#include "test_files.hpp"

using dorvelle::platform::MemoryPlatform;
using namespace dorvelle::shell;

namespace {

struct Built {
  const char* name;
  std::string dev_server;
  std::vector<std::string> script_origins;  // besides the app's scheme
  std::string navigable;                    // a view's address there
};

Configuration configured(const std::string& dev_server) {
  Configuration c = *build_configuration();
  c.dev_server = dev_server;
  c.origin = dev_server.empty() ? c.scheme + "://localhost" : dev_server;
  return c;
}

}  // namespace

TEST(WebSetup, TheBridgeGoesOnlyWhereTheBuildLoadsTheViewsFrom) {
  const Built builds[] = {
      {"normal build", "", {}, "dorvelle://localhost/index.html"},
      {"dev-server build",
       "http://localhost:1420",
       {"http://localhost:1420"},
       "http://localhost:1420/index.html"},
  };
  for (const Built& build : builds) {
    SCOPED_TRACE(build.name);
    dorvelle::testing::TempDir dir;
    MemoryPlatform platform;
    platform.root = dir.path;
    App app(platform, configured(build.dev_server));
    const auto& setup = platform.web_setup;
    EXPECT_EQ(setup.scheme, "dorvelle");
    EXPECT_FALSE(setup.user_script.empty());
    EXPECT_EQ(setup.script_origins, build.script_origins);
    EXPECT_TRUE(setup.allow_navigation(build.navigable));
    // Another port of the same host, or another origin, is never the app's.
    for (const char* foreign : {"http://localhost:1421/index.html", "http://127.0.0.1:1420/index.html",
                                "https://evil.example/index.html", "http://localhost/index.html"})
      EXPECT_FALSE(setup.allow_navigation(foreign)) << foreign;
  }
}

TEST(WebSetup, ThisBuildIsTheOneItsSettingAsksFor) {
  const Configuration c = *build_configuration();
#ifdef DORVELLE_DEV_SERVER
  EXPECT_EQ(c.dev_server, "http://localhost:1420");
  EXPECT_EQ(bridge_origins(c), std::vector<std::string>{"http://localhost:1420"});
#else
  EXPECT_EQ(c.dev_server, "");
  EXPECT_EQ(c.origin, "dorvelle://localhost");
  EXPECT_TRUE(bridge_origins(c).empty());
#endif
}
