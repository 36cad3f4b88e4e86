#include "gnupg/gpg_output.h"
#include "io/armor_filter.h"
#include "io/held_output.h"
#include "io/output_file.h"

#include <memory>
#include <string>

namespace pgp {

std::function<void()> attachOutput(GpgOptions& options, OutputFile& file, const Settings& settings,
                                   bool armored) {
  if (!armored || settings.armorVersion.empty()) {
    options.output = &file;
    return [&file] { file.reset(); };
  }
  auto filter = std::make_shared<ArmorVersionFilter>(
      settings.armorVersion,
      [&file](const std::string& text) { file.write(text.data(), text.size()); });
  options.onOutput = [filter](const char* data, size_t size) {
    if (size == 0)
      filter->finish();
    else
      filter->feed(data, size);
  };
  return [&file, filter] {
    file.reset();
    filter->reset();
  };
}

std::function<void()> attachStandardOutput(GpgOptions& options, const Settings& settings,
                                           bool armored) {
  // Held until the command has done its work (heldOutput::release).
  if (!armored || settings.armorVersion.empty()) {
    options.onOutput = [](const char* data, size_t size) {
      if (size) heldOutput::write(data, size);
    };
    return [] { heldOutput::discard(); };
  }
  auto filter = std::make_shared<ArmorVersionFilter>(
      settings.armorVersion,
      [](const std::string& text) { heldOutput::write(text.data(), text.size()); });
  options.onOutput = [filter](const char* data, size_t size) {
    if (size == 0)
      filter->finish();
    else
      filter->feed(data, size);
  };
  return [filter] {
    filter->reset();
    heldOutput::discard();
  };
}

}  // namespace pgp
