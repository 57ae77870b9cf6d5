/*
 * Turns a batch of received datagrams into roster updates, a member id or one complete LZ4 block.
 * The walk hands each record to a reader that parses the answer header and then either applies a
 * JSON body or copies a piece into the slot of its poll number. Slots outlive a walk, so a block
 * may be gathered over several. A completed slot ends the walk, and decompressing it is a separate
 * call.
 */
#include "multiplayer/state_assembler.h"

#include "multiplayer/answer_pattern.h"
#include "multiplayer/json_storage.h"
#include "multiplayer/multiplayer.h"

#include <boost/json/value.hpp>
#include <lz4.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace
{
constexpr std::uint64_t area_size = 65536; // a reassembly area is a full 64 KiB
constexpr std::uint64_t record_overhead = 9;
} // namespace

state_assembler::state_assembler()
    : slots(std::make_unique<std::array<chunk_slot, slot_count>>()),
      state_area(std::make_unique<std::uint8_t[]>(state_capacity)), json(std::make_unique<json_storage>())
{
}

state_assembler::~state_assembler() = default;

state_assembler::walk_result state_assembler::walk(std::uint8_t* area, std::uint64_t used, multiplayer& roster,
                                                   std::string& member_id)
{
    walk_result result;
    // Each round needs room for at least an empty record, which also keeps the subtraction in the
    // length check from going below zero.
    for (std::uint64_t offset = 0; offset + record_overhead <= used;)
    {
        std::uint64_t length = 0;
        // Copied bytewise because records have arbitrary lengths, so this one may start at an
        // unaligned address.
        std::memcpy(&length, area + offset, sizeof length);
        // Records are written by our own receiving thread; one that claims
        // more than the area holds means the area is corrupt, not the network.
        if (length > used - offset - record_overhead)
            break;
        const step outcome = read_datagram(area + offset + 8, length, roster, member_id, result.completed);
        // The record that completes a delivery or carries a refusal is not counted in passed.
        if (outcome != step::passed)
            break;
        ++result.passed;
        // A 100-byte payload moves the offset by 109: 8 for the length, 100, and 1 for the zero
        // byte.
        offset += length + record_overhead;
    }
    return result;
}

state_assembler::step state_assembler::read_datagram(std::uint8_t* payload, std::uint64_t length, multiplayer& roster,
                                                     std::string& member_id, chunk_slot*& done)
{
    json->release();
    const std::string_view message(reinterpret_cast<const char*>(payload), length);
    if (length < 4)
        return step::passed;
    const std::size_t header_end = answer_header_end(message);
    if (header_end == std::string_view::npos)
        return step::passed;
    // Overwrites the first of the four separator bytes, so the body behind them stays intact.
    payload[header_end] = 0; // the header text ends at the empty line
    const std::string_view header = message.substr(0, header_end);
    const std::string_view body = message.substr(header_end + 4);

    std::uint32_t status = 0;
    char reason[64] = {};
    char content[20] = {};
    const answer_field guest_fields[] = {answer_field::of(status), answer_field::of(reason), answer_field::of(content)};
    // Without even a status the datagram is passed over and last_status keeps its earlier value.
    if (read_answer(header, answer_patterns::guest, guest_fields) < 1)
        return step::passed;
    last_status = status;
    if (status != 200)
    {
        // These three statuses end the membership, so the id is dropped and the walk stops; other
        // failures cost only this datagram.
        if (status == 403 || status == 404 || status == 405)
        {
            member_id.clear();
            return step::refused;
        }
        return step::passed;
    }
    if (body.empty())
        return step::passed;

    if (std::strcmp(content, "chunk") != 0)
    {
        read_json_answer(content, body, roster, member_id);
        return step::passed;
    }

    std::uint32_t piece[4] = {}; // MP-UDPID, MP-SIZE, MP-POS, MP-CHUNK; unread fields stay 0
    const answer_field chunk_fields[] = {
        answer_field::of(status),   answer_field::of(reason),   answer_field::of(content), answer_field::of(piece[0]),
        answer_field::of(piece[1]), answer_field::of(piece[2]), answer_field::of(piece[3])};
    read_answer(header, answer_patterns::chunk, chunk_fields);
    // Widened to 64 bits so that pos + count cannot wrap around: two 32-bit values always fit.
    const std::uint64_t id = piece[0], size = piece[1], pos = piece[2], count = piece[3];
    // Checked before a slot is looked up, so a bad piece never evicts a delivery. A piece of 1000
    // bytes at 65000 would end at 66000, beyond 65536, and is dropped.
    if (size > area_size || pos + count > area_size || count > body.size())
        return step::passed;
    chunk_slot* slot = find_chunk_slot(id);
    if (slot == nullptr)
        return step::passed;
    slot->size = size;
    std::memcpy(slot->data.data() + pos, body.data(), count);
    slot->received += count;
    // Counts bytes, whatever order the pieces come in: 1400, 200 and 1400 complete a size of 3000.
    // The test for 0 keeps a delivery of size 0 from completing.
    if (slot->received != 0 && slot->received == slot->size)
    {
        done = slot;
        return step::completed;
    }
    return step::passed;
}

void state_assembler::read_json_answer(const char* content, std::string_view body, multiplayer& roster,
                                       std::string& member_id)
{
    const bool join = std::strcmp(content, "join") == 0;
    const bool members = std::strcmp(content, "members") == 0;
    try
    {
        const boost::json::value* root = json->parse(body);
        if (root == nullptr)
            return;
        if (join)
        {
            const boost::json::string& id = root->as_object().at("memberId").as_string();
            const std::string_view text(id.data(), id.size());
            // Keeps the id up to its first zero character, or whole if it has none. A missing or
            // mistyped memberId throws before this, leaving the old id in place.
            member_id.assign(text.substr(0, text.find('\0')));
        }
        else if (members)
        {
            roster.read_members(*root);
        }
    }
    catch (...)
    {
        // One bad answer is dropped; the walk goes on with the next datagram.
    }
}

std::ptrdiff_t state_assembler::decompress(const chunk_slot& slot)
{
    // The output bound makes LZ4 fail on a block that would expand beyond the state area. Sizes
    // accepted from datagrams are at most 65536, so the narrowing to int loses nothing.
    return LZ4_decompress_safe(reinterpret_cast<const char*>(slot.data.data()),
                               reinterpret_cast<char*>(state_area.get()), static_cast<int>(slot.size),
                               static_cast<int>(state_capacity));
}

// Prefers the slot already open for id, then the first free one, then the one with the lowest id.
// With 7 to 21 open, 22 takes over the slot of 7 and 5 gets nullptr; while a slot is free, even an
// older number is accepted.
chunk_slot* state_assembler::find_chunk_slot(std::uint64_t id)
{
    chunk_slot* free_slot = nullptr;
    chunk_slot* oldest = nullptr;
    for (chunk_slot& slot : *slots)
    {
        if (slot.used && slot.id == id)
            return &slot;
        if (!slot.used && free_slot == nullptr)
            free_slot = &slot;
        if (slot.used && (oldest == nullptr || slot.id < oldest->id))
            oldest = &slot;
    }
    chunk_slot* taken = free_slot;
    if (taken == nullptr)
    {
        // No free slot means that all are in use, so oldest is set here.
        if (id < oldest->id)
            return nullptr; // older than every open delivery
        taken = oldest;
    }
    // A taken slot starts from nothing, so bytes and counts of the delivery it held before cannot
    // mix with the new one.
    taken->id = id;
    taken->used = true;
    taken->send_time = 0;
    std::fill(taken->data.begin(), taken->data.end(), std::uint8_t{0});
    taken->size = 0;
    taken->received = 0;
    return taken;
}
