// Statement identification: statement keys from "PARSING IN CURSOR" headers, "RPC CALL:"
// blocks and "PARSE ERROR #" lines; statement texts; the link from a cursor to its
// statement; the optional folding of statements that differ only in literals; and the two
// text operations that prepare a statement text for the bind-name scan.
// The normalisation for the aggregate option runs once per text, when it ends, by a
// hand-written pass (no regular expression). The text operations grow their results as
// needed: no fixed limit.
#include <cstdio>

#include "analysis/resprof.h"
#include "analysis/sql_normalizer.h"
#include "analysis/statement_tables.h"

namespace quantrel {

namespace {

// The key "<prefix>/NNNNNN" from the shared sequence of numbered pseudo keys.
Sym numberedKey(ResProf& rp, const char* prefix) {
  char buf[48];
  int n = std::snprintf(buf, sizeof buf, "%s/%06d", prefix, rp.pseudoStmtSeq);
  add32(rp.pseudoStmtSeq, 1);
  return rp.sym(std::string_view(buf, n > 0 ? static_cast<size_t>(n) : 0));
}

// Appends a line to the statement text of key: lines joined by "\n", no final "\n".
void appendTextLine(ResProf& rp, Sym key, std::string_view line) {
  rp.setBindNameState(key, ResProf::BindNames::Stale);
  rp.stmtText.appendLine(key, line);
}

// Whether the current bind list waits under the interim key "Cursor #<token>" of `cursor`
// (whose name is `token`). That key, once made, is in the cursor's interim key cache, so
// the common case compares two symbols instead of reading the bind key's name (two cache
// misses: the name's address, then its bytes). A cursor without a cached key has its name
// compared as before: "Cursor #0" is made at the start, and a key may come from elsewhere.
bool bindKeyIsInterimOf(const ResProf& rp, Sym cursor, std::string_view token) {
  if (rp.rd.bindKey == kNoSym) return false;
  if (const Sym* interim = rp.interimKeyCache.find(cursor)) return *interim == rp.rd.bindKey;
  const std::string_view bk = rp.name(rp.rd.bindKey);
  return bk.size() == 8 + token.size() && bk.starts_with("Cursor #") && bk.substr(8) == token;
}

void addOrderNumber(ResProf& rp, Sym key) {
  if (rp.stmtOrder.contains(key)) return;
  rp.stmtOrder[key] = static_cast<int64_t>(rp.stmtOrder.size()) + 1;
  rp.stmtOrderCount = rp.stmtOrder.size();
}

// The held work of the header of `key`, whose text has just folded it into `first`. The
// statement's cursor and text are not filed under the key: the fold would drop them (and
// the state of the key's bind names is never read: a folded key is no first statement of
// a text). The cursor's waits would be added to the key and then, by the fold, to the
// first statement: when the key holds no waits of its own (which the fold would add before
// them), that is the same as adding them to the first statement at once, in the same order.
void foldHeldHeader(ResProf& rp, Sym key, Sym first) {
  const Sym cursor = rp.rd.heldCursor;
  const bool moveWaits = rp.rd.heldWaitMove;
  rp.rd.holding = false;
  rp.rd.heldWaitMove = false;
  if (!moveWaits) return;
  const bool direct = first != rp.interimKey(cursor) && !holdsCursorWaitData(rp, key);
  rp.moveCursorWaits(cursor, direct ? first : key, false);
}

}  // namespace

void ResProf::settleHeldHeader() {
  const Sym key = rd.heldKey;
  const Sym cursor = rd.heldCursor;
  rd.holding = false;
  stmtKeys[key] = cursor;
  if (rd.heldWaitMove) {
    rd.heldWaitMove = false;
    moveCursorWaits(cursor, key, false);
  }
  // The text so far; any further lines are appended to it.
  if (rd.heldTextLines) {
    setBindNameState(key, BindNames::Stale);
    stmtText.assign(key, curText);
  }
}

std::string ResProf::normalizeLine(std::string_view line) {
  std::string out;
  if (!appendNormalizedLine(line, out)) return std::string(line);
  return out;
}

// ---- "PARSING IN CURSOR" and the statement text ----------------------------------------

bool ResProf::onStatementHeader(std::string_view rest) {
  // A text whose "END OF STMT" never came ends here, so that it cannot take in the text of
  // the statement that this header starts.
  if (rd.inStmtText) endStatementText();

  PICLine p = parsePIC(rest);
  if (p.cursor == kNA) return unreadableLine();
  const Sym cursor = cursorSym(p.cursor);
  const Sym hv = sym(p.hv);
  // The header looks at the statement's slots in five tables (side by side: one request
  // for them all) and writes its entry in three of them: asked for at once, their misses
  // overlap instead of coming one after another. (Its order and text, when it has them,
  // are only found, not read.)
  stmtSlots.prefetch(hv);
  stmtKeys.prefetch(hv);
  statements.prefetch(hv);
  stmtDepths.prefetch(hv);
  rd.lastKey = hv;
  rd.lastCursor = cursor;
  // A bind list collected for the cursor before its statement was known goes with the
  // statement: under the key the statement ends up with (see below and the fold).
  const bool bindsFollow = bindKeyIsInterimOf(*this, cursor, p.cursor);

  addOrderNumber(*this, hv);
  const Sym* prevKey = cursorToHv.find(cursor);
  const bool hadStatement = prevKey != nullptr;

  if (p.hv == "0") rd.lastKey = numberedKey(*this, "0");
  if (bindsFollow) rd.bindKey = rd.lastKey;

  const Sym key = rd.lastKey;
  if (stmtText.contains(key) || stmtKeys.contains(key)) {
    if (debug) debugMessage("skipping already processed hv", name(key));
    rd.inStmtText = false;
    // Early, so that the requests overlap with the rest of the header's work. A key whose
    // text is still to be read has no call records: it is new, or it was folded into another
    // key, which the fold asks for once it is known.
    prefetchCallRecords(key, p.dep);
  } else {
    rd.inStmtText = true;
    // A folded statement met again: where it folded is read at its text's end.
    if (aggregate) foldMemo.prefetch(key);
  }

  // Literal SQL: most texts fold into the first statement of their normalised text, and
  // what the header filed under their own key would only be moved or dropped again.
  const bool holds = holdHeaderWork && aggregate && rd.inStmtText;
  if (holds) {
    rd.holding = true;
    rd.heldKey = key;
    rd.heldCursor = cursor;
    rd.heldWaitMove = false;
    rd.heldTextLines = false;
  } else {
    stmtKeys[key] = cursor;
  }
  cursorToHv[cursor] = key;
  rd.lastPicRecord = PICRecord{.dep = p.dep, .oct = p.oct, .uid = p.uid, .lid = p.lid, .sqlid = p.sqlid};
  statements[key] = rd.lastPicRecord;
  stmtDepths[key].add(p.dep);

  if (openCursors.contains(cursor)) {
    recalculateCursorStructs(cursor, key);
    if (hadStatement) {
      if (holds) {
        rd.heldWaitMove = true;
      } else {
        moveCursorWaits(cursor, key, false);
      }
    }
  }
  lastCallType = CallKind::ParsingInCursor;
  return true;
}

bool ResProf::onStatementText(std::string_view line) {
  if (line == "END OF STMT") {
    endStatementText();
    return true;
  }
  // The normalised form for the aggregate option is made once, when the text ends; until
  // then curText collects the raw lines. While the header holds back its work, curText
  // alone holds the text.
  if (rd.holding) {
    if (!rd.heldTextLines) {
      curText.assign(line);
      rd.heldTextLines = true;
    } else {
      curText += '\n';
      curText.append(line);
    }
    return true;
  }
  if (aggregate) {
    if (!stmtText.contains(rd.lastKey)) {
      curText.assign(line);
    } else {
      curText += '\n';
      curText.append(line);
    }
  }
  appendTextLine(*this, rd.lastKey, line);
  return true;
}

void ResProf::endStatementText() {
  rd.inStmtText = false;
  Sym key = rd.lastKey;
  const bool hasText = rd.holding ? rd.heldTextLines : stmtText.contains(key);
  if (!hasText) stmtText.assign(key, "{No text}");

  // A statement without text lines has nothing to compare: it keeps its own key rather than
  // joining whatever text was collected last.
  bool folded = false;
  if (aggregate && hasText) {
    // A text read before leads to the key it led to then: a text once in the index keeps
    // its key, so the normalised form need not be made again (literal SQL parses the same
    // texts over and over). A folded statement met again with its text remembers where it
    // folded; any other text may be among those read last.
    const uint64_t rawHash = textHash(curText);
    Sym known = kNoSym;
    const FoldMemo* memo = foldMemo.find(key);
    if (memo && memo->matches(rawHash, curText.size())) {
      known = memo->first;
    } else if (const RecentTextKeys::Entry* recent = recentTextKeys.find(curText, rawHash)) {
      known = recent->key;
    } else {
      normalizeSqlText(curText, normBuf);
      if (const Sym* indexed = rpcKeyByText.find(normBuf)) known = *indexed;
      recentTextKeys.remember(curText, rawHash, known != kNoSym ? known : key);
    }
    if (known != kNoSym && known != key) {
      const Sym first = known;
      listFold(key, first, rawHash, curText.size());
      rd.lastKey = first;
      cursorToHv[rd.lastCursor] = first;
      if (rd.holding && rd.heldKey == key) foldHeldHeader(*this, key, first);
      // What the header moved from the reused cursor to the new key, and the binds that
      // follow the statement, belong to the first statement now; the key stops being a
      // statement of its own.
      moveKeyData(*this, key, first, KeyMove::Fold);
      if (rd.bindKey == key) rd.bindKey = first;
      key = first;
      folded = true;
      prefetchCallRecords(key, rd.lastPicRecord.dep);
    } else if (known == kNoSym) {
      rpcKeyByText.emplace(normBuf, key);
      // A missing list reads as an empty one: only a key that had one gets it emptied.
      if (std::vector<Sym>* similar = similarStmts.find(key)) similar->clear();
    }
  }

  if (rd.holding) settleHeldHeader();

  if (maxBinds != 0) {
    // The names of the first statement come from its own text, which a fold leaves as it
    // was: when they are known already, scanning the text again would give them again.
    if (folded && bindNameState(key) == BindNames::Fresh) return;
    const std::string_view* text = stmtText.find(key);
    const std::string_view raw = text ? *text : std::string_view();
    // Every name starts with a colon, and neither text operation makes one: a text without
    // any (most literal SQL) has no names, and is not copied twice to find that out.
    std::vector<std::string> names;
    if (raw.find(':') != std::string_view::npos) names = getBindNames(replString2Dash(stripComments(raw)));
    // A text without placeholders (most literal SQL) keeps no entry: a missing list reads
    // as an empty one, and an entry per statement would cost its table for every one.
    if (!names.empty()) bindNames[key] = std::move(names);
    else bindNames.erase(key);
    setBindNameState(key, BindNames::Fresh);
  }
}

void ResProf::listFold(Sym key, Sym first, uint64_t rawHash, size_t rawLength) {
  FoldMemo& memo = foldMemo[key];
  if (memo.first != first) {
    bool listed = false;
    if (memo.first != kNoSym) {
      // The key folds elsewhere than the last time: the pair of its last fold joins the
      // pairs kept aside, which tell whether this one was listed at an earlier fold.
      similarPairs.insert(static_cast<uint64_t>(memo.first) << 32 | key);
      listed = !similarPairs.insert(static_cast<uint64_t>(first) << 32 | key);
    }
    if (!listed) similarStmts[first].push_back(key);
    memo.first = first;
  }
  memo.noteText(rawHash, rawLength);
}

// ---- failed parses -------------------------------------------------------------------

bool ResProf::onParseError(std::string_view rest) {
  PELine e = parsePE(rest);
  if (e.cursor == kNA) return unreadableLine();
  const Sym key = numberedKey(*this, "pe");
  rd.lastKey = key;
  parseErrors[key] = PERecord{e.len, e.dep, e.uid, e.oct, e.lid, e.err};
  const Sym cursor = sym(e.cursor);
  stmtKeys[key] = cursor;
  // Calls on the cursor belong to the failed statement until the cursor is parsed again.
  cursorToHv[cursor] = key;
  stmtDepths[key].add(e.dep);
  rd.parseErrorRemaining = e.len;
  rd.inParseErrorText = true;
  lastCallType = CallKind::ParseError;
  return true;
}

bool ResProf::onParseErrorText(std::string_view line) {
  // The length announced by the error line counts the text's characters, not the line
  // ends between them; the line that overdraws it ends the text and is swallowed.
  int64_t left = static_cast<int64_t>(rd.parseErrorRemaining) - static_cast<int64_t>(line.size());
  if (left < 0) {
    rd.inParseErrorText = false;
    // Oracle writes some texts with a trailing blank that the length leaves out: a line
    // that overdraws the count by its trailing blanks alone is the text's last line.
    const size_t shown = line.find_last_not_of(' ') + 1;  // 0 for a line of blanks only
    if (shown > 0 && static_cast<int64_t>(shown) <= rd.parseErrorRemaining) appendTextLine(*this, rd.lastKey, line);
    rd.parseErrorRemaining = -1;
    return true;
  }
  rd.parseErrorRemaining = static_cast<int32_t>(left);
  appendTextLine(*this, rd.lastKey, line);
  return true;
}

// ---- "RPC CALL:" blocks ----------------------------------------------------------------

bool ResProf::onRpcCall(std::string_view rest) {
  curText.assign(rest);
  rd.inRpcText = true;
  return true;
}

bool ResProf::onRpcTextLine(std::string_view line) {
  curText += '\n';
  curText.append(line);
  return true;
}

void ResProf::closeRpcText() {
  Sym key;
  if (const Sym* found = rpcKeyByText.find(curText)) {
    key = *found;  // equal RPC texts share one key
  } else {
    key = numberedKey(*this, "rpc");
    rpcKeyByText.emplace(curText, key);
  }
  rd.lastKey = key;
  rd.rpcKey = key;
  // The RPC's text replaces the key's, and the names of its bind blocks go to the key.
  setBindNameState(key, BindNames::Never);
  rd.lastCursor = symMinus1;
  addOrderNumber(*this, key);
  // An RPC is shown as a statement of its own kind; the SQL id of the last header stays.
  rd.lastPicRecord.dep = 0;
  rd.lastPicRecord.uid = -1;
  rd.lastPicRecord.oct = 1000;
  rd.lastPicRecord.lid = -1;
  statements[key] = rd.lastPicRecord;
  stmtKeys[key] = symMinus1;
  stmtText.assign(key, curText);
  stmtDepths[key].add(0);
  lastCallType = CallKind::RpcCall;
  lastCallByCursor[key].kind = CallKind::RpcCall;
  rd.inRpcText = false;
}

// ---- text operations for the bind-name scan ------------------------------------------

std::string ResProf::stripComments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inSingle = false, inDouble = false, inLine = false, inBlock = false;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    const char next = i + 1 < n ? text[i + 1] : '\0';
    if (i > 0) {
      // Quotes toggle inside comments too; a quote never toggles on the first character.
      if (c == '\'' && text[i - 1] != '\'') inSingle = !inSingle;
      if (c == '"' && text[i - 1] != '\\') inDouble = !inDouble;
    }
    if (c == '\n') inLine = false;
    if (!inSingle && !inDouble) {
      if (c == '/' && i + 1 < n && next == '*') {
        inBlock = true;
        continue;
      }
      if (c == '*' && i + 1 < n && next == '/' && inBlock) {
        inBlock = false;
        ++i;  // the '/' goes with the '*'
        continue;
      }
      if (c == '-' && i + 1 < n && next == '-') {
        inLine = true;
        continue;
      }
    }
    if (!inLine && !inBlock) out += c;
  }
  return out;
}

std::string ResProf::replString2Dash(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  bool inQuote = false;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (!inQuote) {
      out += c;
      if (c == '\'') inQuote = true;
    } else if (c == '\'') {
      if (i + 1 < n && text[i + 1] == '\'') {
        ++i;  // an escaped quote inside the text
      } else {
        out += "#'";
        inQuote = false;
      }
    }
  }
  return out;
}

}  // namespace quantrel
