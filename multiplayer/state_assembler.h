#pragma once
#include "multiplayer/chunk_slot.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class json_storage;
class multiplayer;

// The guest's side of a state delivery: walks one hand-over of receive records
// (an 8-byte native length, the payload, a zero byte), reassembles the host's
// LZ4 block from "chunk" pieces in the 15 open deliveries, applies "join" and
// "members" answers, and decompresses the first block that completes.
class state_assembler
{
public:
    static constexpr std::size_t slot_count = 15;
    static constexpr std::size_t state_capacity = 65535;

    /// What one walk found.
    struct walk_result
    {
        chunk_slot* completed = nullptr; ///< the delivery that completed, if one did
        std::uint64_t passed = 0;        ///< datagrams walked and passed over
    };

    state_assembler();
    ~state_assembler();
    state_assembler(const state_assembler&) = delete;
    state_assembler& operator=(const state_assembler&) = delete;

    /// Walks the records in area[0, used) in arrival order until a delivery
    /// completes or a refusal (403, 404, 405) clears member_id; the records
    /// after that are left unread. Header bytes of the walked records may be
    /// overwritten. Rosters go to roster, a "join" answer's id to member_id.
    walk_result walk(std::uint8_t* area, std::uint64_t used, multiplayer& roster, std::string& member_id);
    /// Decompresses a completed delivery into the state area; the LZ4 result:
    /// the state's length, or a negative value when the block is not valid.
    std::ptrdiff_t decompress(const chunk_slot& slot);
    /// The open delivery for a poll number, taking a free or the oldest slot;
    /// nullptr when the number is older than every open delivery.
    chunk_slot* find_chunk_slot(std::uint64_t id);

    /// Where decompressed states land; valid until the next decompression.
    const std::uint8_t* state() const { return state_area.get(); }
    /// Status of the last answer whose status could be read; 0 before any.
    std::uint64_t last_status = 0;

private:
    /// What became of one datagram.
    enum class step
    {
        passed,
        completed,
        refused
    };
    step read_datagram(std::uint8_t* payload, std::uint64_t length, multiplayer& roster, std::string& member_id,
                       chunk_slot*& done);
    void read_json_answer(const char* content, std::string_view body, multiplayer& roster, std::string& member_id);

    std::unique_ptr<std::array<chunk_slot, slot_count>> slots;
    std::unique_ptr<std::uint8_t[]> state_area;
    std::unique_ptr<json_storage> json;
};
