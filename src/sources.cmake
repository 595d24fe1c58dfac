# The product's sources, library by library. The one list for every build
# that compiles them: src/CMakeLists.txt (the app, and through its libraries
# the tests and the benchmarks) and fuzz/, whose own clang project cannot
# use this build's targets. Paths are absolute, so either may include it.
set(DORVELLE_SRC_DIR ${CMAKE_CURRENT_LIST_DIR})

set(DORVELLE_TEXT_SOURCES text/utf8.cpp)
# The content table itself is generated and added by src/CMakeLists.txt.
set(DORVELLE_CONTENT_SOURCES content/content_lookup.cpp)
# What every backend shares and the tests reach without a display.
set(DORVELLE_PLATFORM_COMMON_SOURCES platform/sprite_geometry.cpp platform/log.cpp)
set(DORVELLE_PLATFORM_MEMORY_SOURCES platform/memory/memory_platform.cpp platform/memory/memory_window.cpp)
set(DORVELLE_PLATFORM_POSIX_SOURCES platform/posix/files.cpp)
set(DORVELLE_PLATFORM_GTK_SOURCES
  platform/gtk/backing_store_renewal.cpp
  platform/gtk/backend_choice.cpp
  platform/gtk/conversions.cpp
  platform/gtk/desktop_notifications.cpp
  platform/gtk/fullscreen_step_aside.cpp
  platform/gtk/gtk_platform_application.cpp
  platform/gtk/gtk_platform.cpp
  platform/gtk/gtk_status_item.cpp
  platform/gtk/gtk_window.cpp
  platform/gtk/sprite_painter.cpp
  platform/gtk/gtk_window_layer.cpp
  platform/gtk/input_shape.cpp
  platform/gtk/layer_surface.cpp
  platform/gtk/requested_geometry.cpp
  platform/gtk/scheme_handler.cpp
  platform/gtk/session_idle.cpp
  platform/gtk/status_notifier.cpp
  platform/gtk/x11_properties.cpp
  platform/gtk/web_view.cpp)
set(DORVELLE_SERVICES_SOURCES
  services/data_directory.cpp
  services/request_socket.cpp
  services/store_format.cpp
  services/settings_store.cpp
  services/key_file_store.cpp
  services/writer_thread.cpp
  services/store_writer.cpp
  services/file_writer.cpp
  services/window_record.cpp
  services/window_geometry.cpp
  services/window_memory.cpp
  services/launch_at_login.cpp)
# The status item images are generated and added by src/CMakeLists.txt.
set(DORVELLE_SHELL_SOURCES
  shell/app.cpp
  shell/bridge.cpp
  shell/bridge_script.cpp
  shell/command_line.cpp
  shell/commands.cpp
  shell/configuration.cpp
  shell/link_rules.cpp
  shell/opening_sprite.cpp
  shell/placement.cpp
  shell/reminder.cpp
  shell/requests.cpp
  shell/single_instance.cpp
  shell/sprite_timeline.cpp
  shell/store_grants.cpp
  shell/tray.cpp)

foreach(list TEXT CONTENT PLATFORM_COMMON PLATFORM_MEMORY PLATFORM_POSIX PLATFORM_GTK SERVICES SHELL)
  list(TRANSFORM DORVELLE_${list}_SOURCES PREPEND ${DORVELLE_SRC_DIR}/)
endforeach()
