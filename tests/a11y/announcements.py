# The listening half of announcements.sh; see there.
import os, subprocess, sys, tempfile, time, shutil
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib

program = sys.argv[1]
# A home of its own for everything started here (the accessibility bus and
# dconf keep caches there) and the program's settings: nothing reaches the
# user's folders.
home = tempfile.mkdtemp()
runtime = os.path.join(home, "runtime")
os.mkdir(runtime, 0o700)
os.environ.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"),
                  XDG_DATA_HOME=os.path.join(home, "data"), XDG_RUNTIME_DIR=runtime,
                  VENNARO_SETTINGS_DIR=os.path.join(home, "settings"))
n = 300
while os.path.exists("/tmp/.X%d-lock" % n):
    n += 1
display = ":%d" % n
xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1024x768x24"], stderr=subprocess.DEVNULL)
for _ in range(50):
    if os.path.exists("/tmp/.X11-unix/X%d" % n):
        break
    time.sleep(0.1)
bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], stderr=subprocess.DEVNULL)
time.sleep(0.8)
env = dict(os.environ, DISPLAY=display, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")

heard = []
def on_event(event):
    try:
        source = event.source
        name = source.get_name() or ""
        role = source.get_role_name()
    except Exception:
        name, role = "?", "?"
    heard.append((event.type, role, name, str(event.any_data)))

listener = Atspi.EventListener.new(on_event)
for kind in ("object:property-change:accessible-name", "object:property-change:accessible-value",
             "object:text-changed", "object:value-changed", "object:state-changed:showing",
             "object:state-changed:focused"):
    listener.register(kind)

def find(node, role, name):
    try:
        if node.get_role_name() == role and (node.get_name() or "") == name:
            return node
        for i in range(node.get_child_count()):
            found = find(node.get_child_at_index(i), role, name)
            if found:
                return found
    except Exception:
        pass
    return None

def window():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        a = desktop.get_child_at_index(i)
        if a is not None and a.get_child_count():
            return a.get_child_at_index(0)
    return None

def pump(seconds):
    end = time.time() + seconds
    context = GLib.MainContext.default()
    while time.time() < end:
        context.iteration(False)
        time.sleep(0.01)

failures = []
app = subprocess.Popen([program], env=env, cwd=home, stderr=subprocess.DEVNULL)
try:
    win = None
    for _ in range(300):
        win = window()
        if win or app.poll() is not None:
            break
        time.sleep(0.1)
    if win is None:
        sys.exit("no window appeared")
    pump(1)
    minutes = find(win, "spin button", "Minutes")
    if minutes is None:
        sys.exit("no spin button named Minutes")
    # Typed with real keys into the box, where the screen reader's user types.
    box = minutes.get_component_iface().get_extents(Atspi.CoordType.SCREEN)
    heard.clear()
    subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 3), str(box.y + box.height // 2), "click", "1"],
                   env=env)
    pump(0.3)
    subprocess.run(["xdotool", "key", "ctrl+a"], env=env)
    subprocess.run(["xdotool", "type", "120"], env=env)
    pump(1.5)

    def heard_of(kind, role, name_part):
        return any(t.startswith(kind) and r == role and name_part in nm for t, r, nm, _ in heard)

    expectations = [
        ("object:property-change:accessible-value", "spin button", "Minutes"),
        ("object:property-change:accessible-name", "label", "Calculated bitrate: 437 kbps"),
        ("object:property-change:accessible-name", "label", "Total Time: 7200 seconds"),
        ("object:text-changed", "text", "Frame information"),
    ]
    for kind, role, name in expectations:
        if not heard_of(kind, role, name):
            failures.append("not announced: %s of %s %r" % (kind, role, name))
    label = find(win, "label", "Calculated bitrate: 437 kbps")
    if label is None:
        failures.append("the new figure cannot be read")

    # A finished encode is told wherever the focus is: the result shows as
    # a notification, which a screen reader speaks.
    film = os.path.join(home, "clip.mkv")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2",
                    "-c:v", "ffv1", film], check=True)
    def click(node):
        box = node.get_component_iface().get_extents(Atspi.CoordType.SCREEN)
        subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2),
                        "click", "1"], env=env)
        pump(0.5)
    encode_item = find(win, "check box", "Encode") or find(win, "push button", "Encode") or \
        find(win, "toggle button", "Encode")
    if encode_item is None:
        failures.append("no Encode item in the side bar")
    else:
        click(encode_item)
        field = find(win, "text", "Film to encode")
        click(field)
        subprocess.run(["xdotool", "type", film], env=env)
        subprocess.run(["xdotool", "key", "Tab"], env=env)
        start = None
        for _ in range(100):
            pump(0.1)
            start = find(win, "push button", "Start")
            if start is not None and start.get_state_set().contains(Atspi.StateType.ENABLED):
                break
        heard.clear()
        click(start)
        pump(1.5)
        subprocess.run(["xdotool", "key", "Return"], env=env)  # the save dialog: the name it suggests
        for _ in range(300):
            pump(0.1)
            if any(t.startswith("object:state-changed:showing") and r == "notification" for t, r, _, _ in heard):
                break
        if not any(t.startswith("object:state-changed:showing") and r == "notification" and
                   nm.startswith("Encode result: Fits") for t, r, nm, _ in heard):
            failures.append("the finished encode was not announced as a notification")
finally:
    # Ended as the desktop ends it, it saves its settings first: only then
    # is its home removed.
    app.terminate()
    try:
        app.wait(timeout=20)
    except subprocess.TimeoutExpired:
        app.kill()
        app.wait()
    bus.terminate()
    xvfb.terminate()
    shutil.rmtree(home, ignore_errors=True)

for f in failures:
    print("FAIL:", f)
if failures:
    print("heard:")
    for h in heard:
        print("  ", h)
    sys.exit(1)
print("every new figure was announced")
