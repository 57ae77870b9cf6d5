#pragma once
#include "multiplayer/member.h"
#include "platform/Keyboard.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

/// The keys of player slot `slot` on an instance with a relay link: the 32
/// bytes that roster entry `slot` last sent. All keys are up when the slot has
/// no roster entry, its member has sent nothing, or what arrived is not exactly
/// one 32-byte keyboard state.
DirectX::Keyboard::State ParticipantKeys(const std::vector<member>& roster,
                                         const std::unordered_map<std::string, std::vector<std::uint8_t>>& inputs,
                                         std::size_t slot);
