// The stub agent of the pseudo-terminal runner tests, and a stream that
// records what a turn sends.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvane/runner/turn_stream.hpp"

namespace corvane_test {

// A bash script that behaves like an agent's text interface: it draws a
// prompt and a status line (STUB_KIND codex, claude, gemini, opencode or
// plain; STUB_MODEL the model shown), reads keys in raw mode, logs each
// submitted input to $STUB_LOG as `printf %q` of the bytes and the submit
// key, and answers the input's last line (a context pack ends with the
// request). Last lines with a meaning: "hang" (no answer), "exit N", "slow"
// (three parts under a Working line, as the agent shows while it works;
// part N+1 only once the file $STUB_LOG.goN exists), "size" (the terminal
// size), "later" (one more line 2 s after the answer, then the file
// $STUB_LOG.late), "plain" (an
// answer, and 300 ms later the prompt without the completion line), "/model"
// (the kind's picker).
// Ctrl+C is logged as "INT". With $STUB_STARTS set, each start appends the
// agent's process id to that file.
inline constexpr const char* kStubAgent = R"STUB(#!/bin/bash
export LC_ALL=C
stty raw -echo 2>/dev/null
kind=${STUB_KIND:-codex}
model=${STUB_MODEL:-gpt-5-codex medium}
mode=prompt
log() { printf '%s\n' "$1" >> "$STUB_LOG"; }
status() {
  if [ "$kind" = codex ]; then printf '  %s · 80%% left · ~/proj\r\n' "$model"
  else printf '╰─ %s ready\r\n' "$kind"; fi
}
ready() { printf '› \r\n'; status; }
finish() { [ "$kind" = codex ] && printf '─ Worked for 1s ─\r\n'; ready; }
count() { local s=${1//[^$2]/}; echo ${#s}; }
handle() {
  local raw=$1 submit=$2 line
  log "$(printf '%q %q' "$raw" "$submit")"
  line=${raw//$'\e[200~'/}; line=${line//$'\e[201~'/}
  # A context pack ends with the request itself: the last line counts.
  line=${line##*$'\n'}
  case $mode in
    picker)
      local models=(gpt-5.5 gpt-5-codex gpt-5.4-mini)
      chosen=${models[$((2 + $(count "$raw" B) - $(count "$raw" A)))]}
      mode=effort
      printf '  1. Low\r\n› 2. Medium (current)\r\n  3. High\r\n  4. Extra high\r\n  Select Reasoning Level\r\n'
      return;;
    effort)
      local efforts=(low medium high xhigh)
      model="$chosen ${efforts[$((1 + $(count "$raw" B) - $(count "$raw" A)))]}"
      mode=prompt; ready; return;;
    numbered) mode=prompt; printf 'Using row %s\r\n' "$line"; ready; return;;
    search) mode=prompt; printf 'Chose %s\r\n' "$line"; ready; return;;
  esac
  case $line in
    hang) ;;
    "exit "*) exit "${line#exit }";;
    slow)
      for i in 1 2 3; do
        printf '\e[2Kpart %s\r\n• Working (esc to interrupt)\r' "$i"
        [ "$i" = 3 ] || until [ -e "$STUB_LOG.go$i" ]; do sleep 0.05; done
      done
      printf '\e[2K'; finish;;
    size) printf 'size %s\r\n' "$(stty size)"; finish;;
    later) printf 'Answer: later\r\n'; finish; (sleep 2; printf 'late line\r\n'; sleep 0.2; : > "$STUB_LOG.late") & ;;
    plain) printf 'Answer: plain\r\n'; sleep 0.3; ready;;
    /model)
      case $kind in
        gemini) mode=numbered; printf '  1. Gemini 2.5 Flash\r\n  2. Gemini 2.5 Pro (current)\r\n';;
        opencode) mode=search; printf 'Select model\r\nsearch: ';;
        *) mode=picker
           printf '  1. gpt-5.5 (current)\r\n  2. gpt-5-codex\r\n› 3. gpt-5.4-mini\r\n  Select Model and Effort\r\n';;
      esac;;
    "/model "*) printf 'Set model to %s\r\n' "${line#/model }"; ready;;
    *) printf '› %s\r\nAnswer: %s\r\nSecond line\r\n' "$line" "$line"; finish;;
  esac
}
[ -n "$STUB_STARTS" ] && echo $$ >> "$STUB_STARTS"
printf 'Stub agent starting\r\n'
ready
buf=
# Whatever the terminal holds, taken byte by byte: the shell's own read would
# turn carriage returns into line feeds, and a process per byte makes a long
# pasted prompt take minutes on a loaded machine.
while :; do
  chunk=$(dd bs=4096 count=1 2>/dev/null; echo x); chunk=${chunk%x}
  [ -z "$chunk" ] && break
  for ((pos = 0; pos < ${#chunk}; pos++)); do
    c=${chunk:pos:1}
    case $c in
      $'\r'|$'\t') handle "$buf" "$c"; buf=;;
      $'\x03') log INT; printf '^C\r\n'; ready;;
      *) buf+=$c;;
    esac
  done
done
)STUB";

// Records every chunk a turn sends; hands out scripted controls, each after
// a number of polls.
class RecordingStream : public corvane::inbox::TurnStream {
public:
    struct Chunk {
        std::string kind;
        std::string text;
        std::int64_t seq;
    };

    corvane::Result<void> send_chunk(std::string_view kind, std::string_view text, std::int64_t seq) override {
        chunks.push_back({std::string(kind), std::string(text), seq});
        return {};
    }
    corvane::Result<std::optional<corvane::inbox::RunnerControlPrompt>> poll_control() override {
        ++polls;
        if (!controls.empty() && polls >= controls.front().first) {
            auto control = controls.front().second;
            controls.pop_front();
            return std::optional(control);
        }
        return std::optional<corvane::inbox::RunnerControlPrompt>();
    }

    std::vector<std::string> texts(std::string_view kind) const {
        std::vector<std::string> out;
        for (const auto& c : chunks) {
            if (c.kind == kind) out.push_back(c.text);
        }
        return out;
    }

    std::vector<Chunk> chunks;
    std::deque<std::pair<int, corvane::inbox::RunnerControlPrompt>> controls;
    int polls = 0;
};

}  // namespace corvane_test
