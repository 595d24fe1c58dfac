#pragma once
// The services' files go through the Unix backends' file unit; the names
// are the services' own from here.
#include "platform/posix/files.hpp"

namespace dorvelle::services {

using platform::posix::create_private_directories;
using platform::posix::is_unfinished_write;
using platform::posix::move_aside;
using platform::posix::read_file_if_present;
using platform::posix::read_whole_file;
using platform::posix::remove_file;
using platform::posix::write_file_atomically;
using platform::posix::WriteCut;

}  // namespace dorvelle::services
