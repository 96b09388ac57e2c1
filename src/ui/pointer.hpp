#pragma once
// Where a mouse report falls on the screen, in the bindings' terms, by the
// same layout, caption spans and columns that drawing used.
#include <optional>

#include "core/app.hpp"
#include "core/bindings.hpp"
#include "ui/term/buffer.hpp"
#include "ui/term/input.hpp"

namespace tickvane::ui {

// Whether a report can mean anything at all (a wheel notch or a left press):
// motion, drags, releases and other buttons are dropped without looking further.
bool may_point(const term::MouseEvent& event);

// The gesture a report makes over a frame of this size showing this App (the
// lock held, as for drawing), and the tab or the row (its index in the tab)
// it hit; none where nothing that answers it is drawn.
std::optional<core::Pointer> point_at(const term::MouseEvent& event, term::Rect screen,
                                      const core::App& app);

}  // namespace tickvane::ui
