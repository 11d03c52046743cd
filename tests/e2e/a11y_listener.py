#!/usr/bin/env python3
# A client of the accessibility registry that listens to every event, as a
# desktop's shell or screen reader does: only then does a program's bridge
# send the events of its changes. Prints "listening" once registered; with
# --print also every event, one a line: its type and the text it carries.
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

show = "--print" in sys.argv[1:]


def on_event(event):
    if show:
        text = event.any_data if isinstance(event.any_data, str) else ""
        print(event.type, text, flush=True)


listener = Atspi.EventListener.new(on_event)
for kind in ("object:", "window:", "focus:"):
    listener.register(kind)
print("listening", flush=True)
Atspi.event_main()
