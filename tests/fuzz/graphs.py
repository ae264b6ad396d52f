"""Mode `graphs`: whole projects, then randomized calls over the graph.

A unit builds one to three projects at once (scene.py: clips over footage,
layers, groups, contours of both kinds, control points and a master point,
parameters and sets, images and views of their pixels, render operations and
watchers, Python exporters and an image IO module, and inside the
application its project, a tool and the overlay renderer), some of them in
two views whose stream is of another size, then makes random calls over all
of it: any member of any object, arguments drawn from every project (handles
of one project go to another), long operations, what the application does
to tools and its canvas, now and then a Python image reader that raises or
makes clips and projects while the core asks it a file's size or pixel
format, and what any object's Qt tree shows (its parent, children and
finds), deleted or reparented at once. Halfway, each project makes a round
trip (saved, opened from its file, saved again: the same bytes, the same
state, else a wrong result) and the projects opened take part in the calls
that follow."""
from scene import Scene


class Graphs:
    calls_per_unit = 150

    def units(self, calls, types, embedded):
        return max(1, calls // self.calls_per_unit)

    def run_unit(self, context):
        rng = context.rng
        scene = Scene(rng, context.run, context.namespace, context.types, context.index, context.embedded)
        projects = rng.choice([1, 2, 2, 3])
        scene.build_world(projects=projects)
        for index in range(projects):
            if rng.random() < 0.4:
                scene.stereo_streams(index)
        for call in range(self.calls_per_unit):
            if call == self.calls_per_unit // 2:
                scene.round_trips()
            choice = rng.random()
            if choice < 0.03:
                scene.misbehaving_reader()
            elif choice < 0.07:
                operation = scene.long_operation()
                if operation:
                    context.run(*operation)
            elif choice < 0.13 and context.embedded:
                context.run(*scene.host_action())
            elif choice < 0.2:
                scene.qt_tree()
            else:
                scene.random_call()
        context.run("clear()", "the unit's objects dropped")

    @staticmethod
    def exits_after(context):
        return False
