// State of one pass of the trace reader that the line-kind handlers share (statement
// blocks, bind blocks, RPC blocks). It lives for one parse10046 call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "analysis/records.h"

namespace quantrel {

// The kind of a line that changed the call state (ResProf.lastCallType, and per statement
// key ResProf.lastCallByCursor). A value, so that the per-line work compares no text.
// UNMAP and SORT UNMAP lines are EXEC calls.
enum class CallKind : uint8_t {
  None,             // "n/a": no such line yet
  Parse,            // "PARSE"
  Exec,             // "EXEC"
  Fetch,            // "FETCH"
  Lob,              // "LOB"
  RpcExec,          // "RPC EXEC"
  RpcCall,          // "RPC CALL"
  Wait,             // "WAIT"
  Stat,             // "STAT"
  ParsingInCursor,  // "PARSING IN CURSOR"
  ParseError,       // "PARSE ERROR"
};

// What the lines under one statement key left (ResProf.lastCallByCursor): the kind of the
// latest one (None before any) and the depth of the latest database call (hasDep false
// before any). Every call writes both and a STAT line reads both: kept in one entry, a call
// of a statement whose data has left the cache waits for one line of memory, not two.
struct LastCall {
  int32_t dep = 0;
  bool hasDep = false;
  CallKind kind = CallKind::None;
};

struct ReaderState {
  Sym lastKey = kNoSym;     // statement key last worked on ("n/a" at the start)
  Sym rpcKey = kNoSym;      // key of the last "RPC CALL:" block ("n/a" at the start)
  Sym lastCursor = kNoSym;  // cursor token of the last PARSING IN CURSOR / BINDS line ("-1")
  PICRecord lastPicRecord;
  Sym bindKey = kNoSym;  // key under which the current bind list is stored next ("n/a")
  BindElem pendingBind;
  int32_t pendingBindIndex = -1;
  // The id of the bind list as it stood when its block ended (with the pending element),
  // for the save, while no bind line has changed the list since.
  bool bindIdKnown = false;
  size_t bindIdCount = 0;  // the list's element count that id is of
  int64_t bindId = 0;
  // The block's end asked for the index slots of the save; the next call line asks, from
  // them, for what the slots point to (ResProf::prefetchBindSaveTargets).
  uint8_t bindSaveAhead = 0;
  uint32_t bindListPosition = 0;  // where the first of those steps found the list (+ 1; 0: none)
  int64_t expectedValueLength = 0;
  bool inStmtText = false;
  // The work that the header of the text being read holds back (ResProf::settleHeldHeader):
  // its key (while `holding`), its cursor, whether the cursor's waits are to move, and
  // whether a line of the text has come (held in ResProf::curText alone).
  Sym heldKey = kNoSym;
  Sym heldCursor = kNoSym;
  bool heldWaitMove = false;
  bool heldTextLines = false;
  bool inParseErrorText = false;
  int32_t parseErrorRemaining = 0;
  bool inRpcText = false;
  bool inRpcBinds = false;
  bool inBindValue = false;
  // Whether the header of the statement text being read holds back work (heldKey above).
  bool holding = false;
  bool inMemoryDump = false;
  bool invalidNumberSeen = false;
  // Cached for the pass: whether "callgraph" is among the sections to display.
  bool callGraphOn = false;
  // Cached on first use: whether "objstat" is among the sections to display (-1: not yet
  // looked up). The object statistics move with a cursor's waits only then.
  int8_t objStatMoves = -1;

  // Whether a block takes lines of its own or a header holds back work: the four flags lie
  // side by side and are tested as one word, once per line.
  bool anyOpen() const {
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(this) + offsetof(ReaderState, inRpcText), sizeof v);
    return v != 0;
  }
};
static_assert(offsetof(ReaderState, inRpcBinds) == offsetof(ReaderState, inRpcText) + 1 &&
                  offsetof(ReaderState, inBindValue) == offsetof(ReaderState, inRpcText) + 2 &&
                  offsetof(ReaderState, holding) == offsetof(ReaderState, inRpcText) + 3,
              "anyOpen reads the four flags as one word");

}  // namespace quantrel
