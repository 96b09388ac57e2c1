#pragma once
// Where a mouse report falls on the frame on screen, in the bindings' terms:
// the layout, caption spans, columns and symbols that drawing that frame used.
#include <optional>

#include "core/bindings.hpp"
#include "ui/frame.hpp"
#include "ui/term/input.hpp"

namespace tickvane::ui {

// Whether a report can mean anything at all (a wheel notch or a left press):
// motion, drags, releases and other buttons are dropped without looking further.
bool may_point(const term::MouseEvent& event);

// The gesture a report makes over the frame `drawn`, and the tab or the
// symbol it hit (the symbol viewed in `drawn`); none where nothing that
// answers it was drawn.
std::optional<core::Pointer> point_at(const term::MouseEvent& event, const DrawnFrame& drawn);

}  // namespace tickvane::ui
