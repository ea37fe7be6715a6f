// Attaches to the engine's script debugger the way an editor does, over Mono's soft debugger
// protocol, and says what it saw, one line each, on standard output.
//
//   DebuggerClient.exe attach PORT FILE LINE   a breakpoint at FILE:LINE, one hit, detach
//   DebuggerClient.exe reload PORT FILE LINE   the same, then waits for the type to load again
//                                                  (a hot reload), breaks in the new code, detaches
//
// A hit is reported as "hit main=True frames=F doubled=D version=V": whether it stopped the
// engine's main thread (the thread that loaded the script's type at start-up, or on the reload),
// the script's fields and its local.
using System;
using System.Collections.Generic;
using System.Linq;
using System.Net;
using Mono.Debugger.Soft;

static class DebuggerClient
{
    const int EventWaitMs = 30000;

    static void Say(string line)
    {
        Console.WriteLine(line);
        Console.Out.Flush();
    }

    static void ResumeIfSuspended(VirtualMachine vm)
    {
        try { vm.Resume(); }
        catch (InvalidOperationException) { } // the machine was not suspended
    }

    static Location FindLine(IEnumerable<TypeMirror> types, int line)
    {
        foreach (TypeMirror type in types)
            foreach (MethodMirror method in type.GetMethods())
                foreach (Location location in method.Locations)
                    if (location.LineNumber == line) return location;
        return null;
    }

    // Events until `wanted` says one is it; every other event set is resumed.
    static Event WaitFor(VirtualMachine vm, Func<Event, bool> wanted)
    {
        while (true)
        {
            EventSet events = vm.GetNextEventSet(EventWaitMs);
            if (events == null) throw new TimeoutException("no event within " + EventWaitMs + " ms");
            foreach (Event e in events.Events)
            {
                if (e.EventType == EventType.VMDeath || e.EventType == EventType.VMDisconnect)
                    throw new Exception("the engine went away");
                if (wanted(e)) return e;
            }
            if (events.SuspendPolicy != SuspendPolicy.None) ResumeIfSuspended(vm);
        }
    }

    static long ReadInt(Value value)
    {
        return Convert.ToInt64(((PrimitiveValue)value).Value);
    }

    // Waits for the breakpoint, reports the hit, and lets the game go on.
    static void Hit(VirtualMachine vm, BreakpointEventRequest request, ThreadMirror engineThread)
    {
        var hit = (BreakpointEvent)WaitFor(vm, e => e.EventType == EventType.Breakpoint && e.Request == request);
        StackFrame frame = hit.Thread.GetFrames()[0];
        var self = (ObjectMirror)frame.GetThis();
        long frames = ReadInt(self.GetValue(self.Type.GetField("frames")));
        long version = ReadInt(self.GetValue(self.Type.GetField("version")));
        long doubled = ReadInt(frame.GetValue(frame.Method.GetLocal("doubled")));
        Say("hit main=" + (engineThread != null && hit.Thread.Id == engineThread.Id) + " frames=" + frames + " doubled=" + doubled + " version=" + version);
        request.Disable();
        ResumeIfSuspended(vm);
        Say("resumed");
    }

    static int Main(string[] args)
    {
        string mode = args[0];
        int port = int.Parse(args[1]);
        string file = args[2];
        int line = int.Parse(args[3]);
        VirtualMachine vm = VirtualMachineManager.Connect(new IPEndPoint(IPAddress.Loopback, port));
        Say("attached");
        vm.EnableEvents(EventType.TypeLoad);

        // A game that waits for its debugger has loaded no script yet: the breakpoint is set when
        // the file's type loads, as editors keep breakpoints pending.
        // The thread that loads the script's type at start-up: the engine's main thread.
        ThreadMirror engineThread = null;
        IList<TypeMirror> types = vm.GetTypesForSourceFile(file, false);
        if (types.Count == 0)
        {
            ResumeIfSuspended(vm);
            var first = (TypeLoadEvent)WaitFor(vm, e => e.EventType == EventType.TypeLoad &&
                                                          ((TypeLoadEvent)e).Type.GetSourceFiles(true).Contains(file));
            types = new[] { first.Type };
            engineThread = first.Thread;
        }
        Location location = FindLine(types, line);
        if (location == null)
        {
            Say("no code at " + file + ":" + line + " (" + types.Count + " types)");
            return 1;
        }
        TypeMirror scriptType = location.Method.DeclaringType;
        BreakpointEventRequest request = vm.CreateBreakpointRequest(location);
        request.Enable();
        ResumeIfSuspended(vm);
        Hit(vm, request, engineThread);

        if (mode == "reload")
        {
            Say("waiting for the new code");
            // Editors do the same: the request is made again when the type comes back in the new
            // assembly.
            var loaded = (TypeLoadEvent)WaitFor(vm, e => e.EventType == EventType.TypeLoad &&
                                                           ((TypeLoadEvent)e).Type.FullName == scriptType.FullName &&
                                                           ((TypeLoadEvent)e).Type != scriptType);
            Location again = FindLine(new[] { loaded.Type }, line);
            if (again == null)
            {
                Say("no code at " + file + ":" + line + " in the reloaded type");
                return 1;
            }
            BreakpointEventRequest renewed = vm.CreateBreakpointRequest(again);
            renewed.Enable();
            ResumeIfSuspended(vm);
            // The reload runs on the main thread, which loads the new type.
            Hit(vm, renewed, loaded.Thread);
        }
        vm.Detach();
        Say("detached");
        return 0;
    }
}
