/*
 * Builds the JSON manifest from the same cell tables and size constants that the atlas is drawn
 * with, adding the step and sheet path of each cast member, so names and positions follow the
 * images.
 */
#include "manifest.hpp"

#include <nlohmann/json.hpp>

#include "render.hpp"

namespace art {

std::string atlas_manifest(const Source& source) {
  // Keys in the order written, so the file reads as the atlas does.
  nlohmann::ordered_json named = nlohmann::ordered_json::array();
  for (int cell = 0; cell < drawn_poses; ++cell)
    named.push_back({{"name", drawn_cell_names[cell]}, {"x", cell * cell_size}});
  // Moves are given in steps, not pixels: dySteps 2 means 10 pixels down for a member whose step
  // is 5.
  for (const auto& s : shifted_cells)
    named.push_back({{"name", s.name},
                     {"x", s.cell * cell_size},
                     {"copies", drawn_cell_names[s.source]},
                     {"dxSteps", s.dx_steps},
                     {"dySteps", s.dy_steps}});
  nlohmann::ordered_json ids = nlohmann::ordered_json::array();
  for (const auto& c : cast)
    ids.push_back({{"id", c.id},
                   {"step", source.members.at(c.id).step},
                   {"atlas", "atlas/" + std::string(c.id) + ".png"}});
  nlohmann::ordered_json manifest = {
      {"cellSize", cell_size},
      {"sheet", {cell_size * cells, cell_size}},
      {"cells", named},
      {"members", ids},
  };
  return manifest.dump(2) + "\n";
}

}  // namespace art
