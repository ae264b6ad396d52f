"""A viewer tool written in Python. Tools exist inside the application only:
run elsewhere, this script says so and ends.

    PYTHONPATH=build/python /usr/bin/python3 examples/tools.py
"""
import plinx._init  # starts the application core: import it first

try:
    import plinx.tools as tools
except OSError as refusal:  # a plain interpreter
    print("no viewer tools here:", refusal)
    raise SystemExit(0)


class PointerTool(tools.AbstractTool):
    """Prints what is under the mouse."""

    def __init__(self, project):
        super().__init__()
        self.project = project

    def on_mouse_press(self, event):
        print("pressed at", event.pos_on_image, "over", event.layer and event.layer.name)

    def on_mouse_move(self, event):
        pass

    def on_mouse_release(self, event):
        print("released; shape under the pointer:", event.contour)

    def on_activate(self):
        print("tool on")

    def on_deactivate(self):
        print("tool off")


def draw_overlay(canvas, x, y):
    pass  # draw with OpenGL over the viewer's canvas


tools.register_custom_tool_type(PointerTool)
tools.set_overlay_renderer(draw_overlay)
print("registered tools:", [tool.__name__ for tool in tools.registered_tool_types()])
print("instance before the application asks for one:", tools.tool_instance(PointerTool))
