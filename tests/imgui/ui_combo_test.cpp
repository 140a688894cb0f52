// Combo boxes on the headless UI: the preview rule, the popup's identity, picking entries, the clip
// before the arrow.
#include <gtest/gtest.h>

#include "system/imgui/ui_widgets.h"
#include "system/imgui/ui_widgets/ui_draw.h"
#include "tests/imgui/ui_frames.h"

namespace kavo_ui_combo_test {

using kavo::test::ui_frames;

// Opens combo boxes with a simulated mouse and checks the value they store, the popup they open
// and the text they draw. Text is told apart by colour: the preview uses the theme's text colour,
// the label and its colon the muted one, so counting vertices of each shows which parts were
// drawn. Popups are identified by an ID derived from the combo's own, and entry positions are
// worked out from the popup window. The shared list packs its entries one after another, each
// ended by a zero, and an empty entry ends the list.
constexpr const char* abc = "A\0B\0C\0\0";

struct combo_colours {
  ImU32 text = 0;
  ImU32 muted = 0;
};
combo_colours theme_colours() {
  return {ui::detail::ToU32(ui::Theme::Get().Text), ui::detail::ToU32(ui::Theme::Get().TextMuted)};
}

TEST(ui_combo, preview_follows_the_index) {
  struct preview_case {
    int index;
    char shown;  // 0: nothing
  };
  // An index of -1 or 3 lies outside the three entries and shows nothing. The -1 case has to stay
  // first, because it sets the muted vertex count that the cases with a preview are compared with.
  const preview_case cases[] = {{-1, 0}, {0, 'A'}, {2, 'C'}, {3, 0}};
  int muted_without_preview = -1;
  for (const preview_case& c : cases) {
    SCOPED_TRACE(c.index);
    ui_frames ui;
    int index = c.index;
    combo_colours colours;
    ImVec2 uv;
    ui.frame([&] {
      ui::Combo("Mode", &index, abc);
      colours = theme_colours();
      if (c.shown != 0) {
        const ImFontGlyph* glyph = ImGui::GetFont()->FindGlyph(static_cast<ImWchar>(c.shown));
        // Any letter is drawn with four vertices, so the count cannot tell A from C. The glyph's
        // place in the font texture can, and the first vertex must carry its top left corner.
        uv = ImVec2(glyph->U0, glyph->V0);
      }
    });
    const auto preview = ui.vertices_of_colour(colours.text);
    const int muted = static_cast<int>(ui.vertices_of_colour(colours.muted).size());
    if (c.shown == 0) {
      EXPECT_TRUE(preview.empty());
      if (muted_without_preview < 0) muted_without_preview = muted;
      EXPECT_EQ(muted, muted_without_preview) << "no \": \" without a preview";
    } else {
      ASSERT_EQ(preview.size(), 4u) << "one glyph";
      EXPECT_EQ(preview[0].vertex.uv.x, uv.x);
      EXPECT_EQ(preview[0].vertex.uv.y, uv.y);
      // The colon adds one glyph of four vertices; the space after it adds none.
      EXPECT_EQ(muted, muted_without_preview + 4) << "the colon";
    }
  }
}

// The popup's entries: one per line from the popup window's top padding.
ImVec2 entry_centre(int entry) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  // The popup must be open and already drawn once, otherwise the stack is empty or its entry has
  // no window yet.
  ImGuiWindow* popup = g.OpenPopupStack.back().Window;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float line = ImGui::GetFontSize() + style.ItemSpacing.y;
  // Entry 2, for example, lies two line heights below the first, and half the font size more
  // reaches its middle.
  return ImVec2(popup->Pos.x + popup->Size.x / 2, popup->Pos.y + style.WindowPadding.y + line * entry + ImGui::GetFontSize() / 2);
}

TEST(ui_combo, press_opens_the_popup_and_an_entry_picks) {
  struct pick_case {
    const char* name;
    int start, entry, expected;
  };
  // Picking the entry that is already current still counts as a pick: the index stays 1, yet the
  // combo returns true once.
  const pick_case cases[] = {{"another entry", 0, 2, 2}, {"the current entry", 1, 1, 1}};
  for (const pick_case& c : cases) {
    SCOPED_TRACE(c.name);
    ui_frames ui;
    int index = c.start;
    int picks = 0;
    ImGuiID combo = 0;
    ImVec2 centre;
    const auto body = [&] {
      picks += ui::Combo("Mode", &index, abc) ? 1 : 0;
      combo = ImGui::GetItemID();
      centre = kavo::test::last_item_centre();
    };
    ui.frame(body);
    ui.move_mouse(centre.x, centre.y);
    ui.frame(body);
    ui.mouse_button(true);
    ui.frame(body);
    // Checked before the button is released, so a popup that opened on the release would fail
    // here. The popup's ID is the hash of its name seeded with the combo's item ID.
    ASSERT_EQ(ui.open_popups(), std::vector<ImGuiID>{ImHashStr("##ComboPopup", 0, combo)}) << "opened on the press";
    ui.mouse_button(false);
    ui.frame(body);
    ImVec2 at;
    ui.frame([&] {
      body();
      // The position is computed after the body in the same frame, when the popup has been
      // submitted and its window can be read.
      at = entry_centre(c.entry);
    });
    ui.click(at.x, at.y, body);
    ui.frame(body);
    EXPECT_EQ(index, c.expected);
    EXPECT_EQ(picks, 1);
    EXPECT_TRUE(ui.open_popups().empty()) << "closed by the pick";
  }
}

TEST(ui_combo, one_label_in_two_scopes_opens_two_popups) {
  ui_frames ui;
  int first = 0;
  int second = 0;
  ImVec2 centres[2];
  ImGuiID ids[2] = {};
  const auto body = [&] {
    for (int scope = 0; scope < 2; ++scope) {
      // The pushed ID enters the hash of the label, so two combos called "Mode" get different item
      // IDs and, through them, different popups.
      ImGui::PushID(scope);
      ui::Combo("Mode", scope == 0 ? &first : &second, abc);
      ids[scope] = ImGui::GetItemID();
      centres[scope] = kavo::test::last_item_centre();
      ImGui::PopID();
    }
  };
  ui.frame(body);
  std::vector<ImGuiID> opened;
  for (int scope = 0; scope < 2; ++scope) {
    if (scope == 1) {  // a click outside closes the first popup
      // With the first popup closed, the single popup found after the next click can be the second
      // combo's alone.
      ui.click(790, 590, body);
    }
    ui.click(centres[scope].x, centres[scope].y, body);
    ASSERT_EQ(ui.open_popups().size(), 1u);
    opened.push_back(ui.open_popups()[0]);
    EXPECT_EQ(opened.back(), ImHashStr("##ComboPopup", 0, ids[scope]));
  }
  EXPECT_NE(opened[0], opened[1]);
}

TEST(ui_combo, long_preview_stops_before_the_arrow) {
  ui_frames ui;
  int index = 0;
  const char* items[] = {"A preview far too long to fit in the narrow frame this combo is given"};
  float clip_right = 0;
  combo_colours colours;
  ui.frame([&] {
    ImGui::SetNextItemWidth(150.0f);
    const float x0 = ImGui::GetCursorScreenPos().x;
    ui::Combo("Source", &index, items, 1);
    // The arrow takes a square as wide as the frame is high at the right end, and the preview must
    // stop one frame padding before it. The start position is read before the combo moves the
    // cursor.
    clip_right = x0 + 150.0f - ImGui::GetFrameHeight() - ImGui::GetStyle().FramePadding.x;
    colours = theme_colours();
  });
  const auto preview = ui.vertices_of_colour(colours.text);
  ASSERT_FALSE(preview.empty());
  // The clip rectangle is checked and not the vertex positions, since glyphs may be laid out
  // beyond the edge that cuts them off.
  for (const auto& v : preview) EXPECT_LE(v.clip_rect.z, clip_right + 0.001f);
}

TEST(ui_combo, begin_combo_with_null_preview_shows_the_label_alone) {
  ui_frames ui;
  int muted_null = 0;
  int muted_empty = 0;
  combo_colours colours;
  ui.frame([&] {
    // EndCombo belongs to an open popup, so it is called just when BeginCombo returned true.
    if (ui::BeginCombo("Route", nullptr)) ui::EndCombo();
    colours = theme_colours();
  });
  muted_null = static_cast<int>(ui.vertices_of_colour(colours.muted).size());
  ui.frame([&] {
    if (ui::BeginCombo("Route", "")) ui::EndCombo();
  });
  muted_empty = static_cast<int>(ui.vertices_of_colour(colours.muted).size());
  // Equal counts mean that a null preview leaves out the colon in the same way as an empty one.
  EXPECT_EQ(muted_null, muted_empty);
  EXPECT_TRUE(ui.vertices_of_colour(colours.text).empty());
}

}  // namespace kavo_ui_combo_test
