// Every test's scratch folder comes from here.
#pragma once
#include <stdlib.h>

#include <stdexcept>
#include <string>

// A new, empty folder under /tmp, its name saying whose it is; the caller
// removes it.
inline std::string NewScratchFolder(const std::string& tag) {
  std::string tmpl = "/tmp/mervane-" + tag + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp " + tmpl);
  return tmpl;
}
