// The action vocabulary: everything the player can ask for, each action with the lower-case
// identifier that files store and input events carry. Gameplay, the frame loop and the menus
// deal only in actions, never in keys. Plain data; nothing here owns anything.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace moravel {

enum class Action {
    FOOT_LEFT,
    FOOT_RIGHT,
    TURN_LEFT,
    TURN_RIGHT,
    HAND_LEFT,
    HAND_RIGHT,
    CLAP,
    JUMP,
    SWIM,
    ACTION,
    PAUSE,
    CONFIRM,
    CANCEL,
    MENU_UP,
    MENU_DOWN,
    MENU_LEFT,
    MENU_RIGHT,
    SKIP,
    VOLUME_UP,
    VOLUME_DOWN,
};

struct ActionInfo {
    Action action;
    std::string_view id;
};

// Every action with its identifier, in declaration order: the one table of the vocabulary.
inline constexpr std::array<ActionInfo, 20> ACTIONS = {{
    {Action::FOOT_LEFT, "foot_left"},
    {Action::FOOT_RIGHT, "foot_right"},
    {Action::TURN_LEFT, "turn_left"},
    {Action::TURN_RIGHT, "turn_right"},
    {Action::HAND_LEFT, "hand_left"},
    {Action::HAND_RIGHT, "hand_right"},
    {Action::CLAP, "clap"},
    {Action::JUMP, "jump"},
    {Action::SWIM, "swim"},
    {Action::ACTION, "action"},
    {Action::PAUSE, "pause"},
    {Action::CONFIRM, "confirm"},
    {Action::CANCEL, "cancel"},
    {Action::MENU_UP, "menu_up"},
    {Action::MENU_DOWN, "menu_down"},
    {Action::MENU_LEFT, "menu_left"},
    {Action::MENU_RIGHT, "menu_right"},
    {Action::SKIP, "skip"},
    {Action::VOLUME_UP, "volume_up"},
    {Action::VOLUME_DOWN, "volume_down"},
}};

// The identifier of an action ("foot_left").
std::string_view action_id(Action action);
// The action of an identifier, compared exactly; nothing for text outside the vocabulary.
std::optional<Action> parse_action(std::string_view id);

}  // namespace moravel
