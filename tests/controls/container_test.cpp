// Container and Tab: the tab bar, page selection, tab names and order, the
// tab bar switch and pointers over transparent containers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/container.h"
#include "controls/fader.h"
#include "foundation/error.h"
#include "support/surface_harness.h"

namespace {

class ContainerTest : public SurfaceTest {
protected:
    // A tabbed container loaded from a layout with these tab names.
    CONTAINER* tabbed(const char* name, int width, std::vector<std::string> tabs) {
        std::string text = "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"Container\" text=\"" +
                           std::string(name) + "\" x=\"100\" y=\"100\" width=\"" + std::to_string(width) +
                           "\" height=\"200\" meta=\"1\">";
        for (const std::string& t : tabs)
            text += "<WINDOW class=\"Tab\" text=\"" + t + "\"/>";
        text += "</WINDOW></WINDOW>";
        apply(text);
        SCOPE* s = rt->RootObject()->scope.FindScope(name);
        return s ? reinterpret_cast<CONTAINER*>(s->user) : nullptr;
    }
    std::vector<std::string> names(WINDOW* c) {
        std::vector<std::string> out;
        for (WINDOW* t = c->first; t; t = t->next)
            out.push_back(window_get_text(t)->c_str());
        return out;
    }
    WINDOW* add_tab(CONTAINER* c, const char* name) {
        return window_create("Tab", name, 0, 0, 0, 0, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, c, 0);
    }
};

TEST_F(ContainerTest, TabBarPicksByPosition) {
    CONTAINER* c = tabbed("C", 200, {"A", "B", "D"});
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(DeviceRuntime::IsTabbedContainer(c));
    ASSERT_EQ(c->count, 3);
    // The saved height holds the bar: the body is what lies below it.
    EXPECT_EQ(c->rect.height, 200);
    EXPECT_EQ(c->body_height, 160);
    EXPECT_EQ(c->client.y, kTabBarHeight);
    // Exactly one page shows: the first, until another is selected.
    EXPECT_EQ(c->selected, c->at(0));
    EXPECT_TRUE(window_is_visible(c->at(0)));
    EXPECT_FALSE(window_is_visible(c->at(1)));
    EXPECT_EQ(container_tab_at(c, 150, 10), 2);
    EXPECT_EQ(container_tab_at(c, 150, 41), -1);
    EXPECT_EQ(container_tab_at(c, 199, 0), 2);
    EXPECT_EQ(container_tab_at(c, 10, 40), 0);

    Finger press(c->abs_x + 150, c->abs_y + 10);
    press.lift();
    EXPECT_EQ(c->selected, c->at(2));
    EXPECT_TRUE(window_is_visible(c->at(2)));
    EXPECT_FALSE(window_is_visible(c->at(0)));
    EXPECT_EQ(press.user(), 0u);  // the bar does not claim the pointer
    WINDOW* before = c->selected;
    Finger below(c->abs_x + 10, c->abs_y + 41);
    below.lift();
    EXPECT_EQ(c->selected, before);

    // Drawn: the strip, then the tabs at tw = 66.
    renderer->clear();
    window_invalidate(c);
    frame(0, 1);
    auto sliced = draws("sliced");
    ASSERT_GE(sliced.size(), 1u + 2 + 2 + 4);
    EXPECT_EQ(sliced[0].w, 200);  // the frame
    EXPECT_EQ(sliced[1].w, 66 - 13 / 2);
    EXPECT_EQ(sliced[3].x, c->abs_x + 66 - 13 / 2);
    EXPECT_EQ(sliced[3].w, 66);
}

TEST_F(ContainerTest, TabsAreNamedUniquelyAndSortedNaturally) {
    CONTAINER* c = tabbed("C", 300, {"Lead"});
    ASSERT_NE(c, nullptr);
    WINDOW* second = add_tab(c, "  Lead ");
    WINDOW* third = add_tab(c, "Lead");
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_STREQ(window_get_text(second)->c_str(), "Lead2");
    EXPECT_STREQ(window_get_text(third)->c_str(), "Lead3");

    CONTAINER* d = tabbed("D", 300, {"x", "y", "z"});
    ASSERT_NE(d, nullptr);
    WINDOW* a = d->at(0);
    WINDOW* b = d->at(1);
    WINDOW* e = d->at(2);
    window_set_text_str(a, "Page 10");
    window_set_text_str(b, "Page 2");
    window_set_text_str(e, "Page 1");
    EXPECT_EQ(names(d), (std::vector<std::string>{"Page 1", "Page 2", "Page 10"}));
    // An empty name is refused and the old one kept.
    window_set_text_str(a, "   ");
    EXPECT_STREQ(window_get_text(a)->c_str(), "Page 10");
    // A Tab cannot stand under a plain container.
    WINDOW* plain = create("Container", "plain", 0, 0, 100, 100);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(add_tab(static_cast<CONTAINER*>(plain), "T"), nullptr);
}

TEST_F(ContainerTest, TabbarSwitchShrinksAndGrows) {
    CONTAINER* c = tabbed("C", 200, {"A"});
    ASSERT_NE(c, nullptr);
    int tall = c->rect.height;
    ScriptValue off;
    off.SetInt(0);
    ASSERT_EQ(OBJECT::SetAttribute(c, "tabbar", &off, 1), 1);
    EXPECT_EQ(c->rect.height, tall - 40);
    EXPECT_EQ(c->client.y, 8);
    ScriptValue on;
    on.SetInt(1);
    OBJECT::SetAttribute(c, "tabbar", &on, 1);
    EXPECT_EQ(c->rect.height, tall);
    EXPECT_EQ(c->client.y, kTabBarHeight);
    // Saved with meta.
    dstring out;
    window_send_message(c, MSG_XML_WRITE, reinterpret_cast<intptr_t>(&out));
    EXPECT_NE(std::string(out.c_str()).find(" meta=\"1\""), std::string::npos);
}

TEST_F(ContainerTest, DestroyingTheSelectedTabSelectsANeighbour) {
    std::vector<std::string> hooked;
    CONTAINER* c = tabbed("C", 300, {"A", "B", "D"});
    ASSERT_NE(c, nullptr);
    window_send_message(c, NOTIFY_SELECT, reinterpret_cast<intptr_t>(c->at(2)));
    window_destroy(c->at(2));
    EXPECT_EQ(c->selected, c->at(1));
    EXPECT_TRUE(window_is_visible(c->at(1)));
    // The last page destroyed leaves nothing selected (no stale page).
    window_destroy(c->at(1));
    window_destroy(c->at(0));
    EXPECT_EQ(c->count, 0);
    EXPECT_EQ(c->selected, nullptr);
    WINDOW* fresh = add_tab(c, "New");
    EXPECT_EQ(c->selected, fresh);
    EXPECT_TRUE(window_is_visible(fresh));
}

// The runtime's tab hook (how the editor mirrors pages): every tab made,
// renamed or destroyed is told once, with the name it has then.
std::vector<std::string> g_tab_calls;

void on_tab(WINDOW* tab, intptr_t user, int event) {
    std::string name = window_is_live(tab) ? window_get_text(tab)->c_str() : "?";
    g_tab_calls.push_back((event == HOOK_DELETED ? "-" : "+") + name + (user == 77 ? "" : " (wrong user)"));
}

TEST_F(ContainerTest, TabHookHearsEveryTabMadeRenamedAndDestroyed) {
    g_tab_calls.clear();
    rt->hooks.tab_hook = on_tab;
    rt->hooks.user = 77;
    CONTAINER* c = tabbed("C", 300, {"A", "B"});
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(g_tab_calls, (std::vector<std::string>{"+A", "+B"}));

    g_tab_calls.clear();
    window_set_text_str(c->at(1), "A");   // a clash: renamed to the next free name
    window_set_text_str(c->at(0), "  ");  // refused: not told
    add_tab(c, "B");
    WINDOW* plain = create("Container", "plain", 0, 0, 100, 100);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(add_tab(static_cast<CONTAINER*>(plain), "T"), nullptr);  // refused: not told
    EXPECT_EQ(g_tab_calls, (std::vector<std::string>{"+A2", "+B"}));

    g_tab_calls.clear();
    window_destroy(c->at(0));
    EXPECT_EQ(g_tab_calls, (std::vector<std::string>{"-A"}));
    // The container going takes its remaining tabs with it, each told once.
    g_tab_calls.clear();
    window_destroy(c);
    std::sort(g_tab_calls.begin(), g_tab_calls.end());
    EXPECT_EQ(g_tab_calls, (std::vector<std::string>{"-A2", "-B"}));
    rt->hooks.tab_hook = nullptr;
    rt->hooks.user = 0;
}

TEST_F(ContainerTest, TransparencyAndPointers) {
    // A transparent plain container lets a press reach the fader below it.
    FADER* f = static_cast<FADER*>(create("Fader", "under", 100, 100, 60, 300));
    f->physic = PHYSIC_NONE;
    WINDOW* glass = create("Container", "glass", 50, 50, 300, 400);
    ASSERT_NE(glass, nullptr);
    ScriptValue yes;
    yes.SetInt(1);
    ASSERT_EQ(OBJECT::SetAttribute(static_cast<OBJECT*>(glass), "transparent", &yes, 1), 1);
    ASSERT_TRUE(window_is_transparent(glass));
    step();
    {
        Finger finger(cx(f), cy(f));
        EXPECT_EQ(finger.user(), kClaimMark);
        finger.lift();
    }
    // A transparent tabbed one does not, and its bar neither draws nor switches.
    CONTAINER* c = tabbed("T", 300, {"A", "B"});
    ASSERT_NE(c, nullptr);
    OBJECT::SetAttribute(c, "transparent", &yes, 1);
    window_send_message(c, NOTIFY_OBJECT_CHANGED);  // a callback attribute does not notify by itself
    EXPECT_EQ(c->rect.height, 160);                 // the bar is gone
    EXPECT_EQ(c->client.y, 8);
    EXPECT_NE(window_send_message(c, MSG_HITTEST, 0, 10, 10), -1);
    EXPECT_EQ(window_send_message(glass, MSG_HITTEST, 0, 10, 10), -1);
    WINDOW* shown = c->selected;
    Finger press(c->abs_x + 250, c->abs_y + 10);
    press.lift();
    EXPECT_EQ(c->selected, shown);
}

TEST_F(ContainerTest, ProjectRoundTripKeepsPagesAndSize) {
    CONTAINER* c = tabbed("C", 240, {"A", "B", "D"});
    ASSERT_NE(c, nullptr);
    window_send_message(c, NOTIFY_SELECT, reinterpret_cast<intptr_t>(c->at(1)));
    int height = c->rect.height;
    for (int round = 0; round < 2; round++) {
        dstring text;
        rt->WriteProject(text);
        rt->Reset();
        apply(text.c_str());
        SCOPE* s = rt->RootObject()->scope.FindScope("C");
        ASSERT_NE(s, nullptr);
        c = reinterpret_cast<CONTAINER*>(s->user);
        ASSERT_TRUE(DeviceRuntime::IsTabbedContainer(c));
        EXPECT_EQ(names(c), (std::vector<std::string>{"A", "B", "D"}));
        EXPECT_EQ(c->rect.height, height) << "round " << round;
        EXPECT_EQ(c->selected, c->at(1));
        EXPECT_TRUE(window_is_visible(c->at(1)));
        EXPECT_FALSE(window_is_visible(c->at(0)));
        EXPECT_FALSE(window_is_visible(c->at(2)));
    }
}

// A variable's own OSC address is its object's path below the project:
// whole when it is short, cut after 255 characters when the containers
// around the object are deep (as every address the runtime makes).
TEST_F(ContainerTest, OwnOscAddressesFollowTheContainersAndAreCut) {
    std::vector<std::string> names;
    std::string text = "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"Fader\" text=\"Near\"/>";
    for (char c = 'a'; c < 'f'; c++) {
        names.push_back(std::string(60, c));
        text += "<WINDOW class=\"Container\" text=\"" + names.back() + "\" width=\"300\" height=\"300\">";
    }
    text += "<WINDOW class=\"Fader\" text=\"Deep\"/>";
    for (size_t i = 0; i < names.size(); i++)
        text += "</WINDOW>";
    apply(text + "</WINDOW>");
    SCOPE* near = rt->RootObject()->scope.FindScope("Near");
    ASSERT_NE(near, nullptr);
    VARIABLE* x = reinterpret_cast<OBJECT*>(near->user)->FindVariable("x");
    ASSERT_NE(x, nullptr);
    EXPECT_STREQ(x->osc_address.text.c_str(), "/Near/x");
    SCOPE* deep = &rt->RootObject()->scope;
    std::string path;
    for (const std::string& n : names) {
        deep = deep->children.find(n.c_str());
        ASSERT_NE(deep, nullptr) << n;
        path += "/" + n;
    }
    deep = deep->children.find("Deep");
    ASSERT_NE(deep, nullptr);
    path += "/Deep/x";
    ASSERT_GT(path.size(), 255u);
    x = reinterpret_cast<OBJECT*>(deep->user)->FindVariable("x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(std::string(x->osc_address.text.c_str()), path.substr(0, 255));
}

}  // namespace
