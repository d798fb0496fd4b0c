// platform/http/roots.hpp - the trusted root certificates compiled into the program.
#pragma once

#include <string_view>

namespace platform::http {

/// Mozilla's trusted web roots as one PEM text (certs/roots.pem, embedded at build time).
[[nodiscard]] std::string_view compiled_root_pem();

}  // namespace platform::http
