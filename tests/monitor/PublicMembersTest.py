#!/usr/bin/env python3
"""Runs scripts/public-members on a small made-up tree: which members it finds, which callers
count as outside the class, and its exit status."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'public-members')

HEADER = '''#pragma once
class Gadget : public Base,
               private Helper {
public:
    Gadget();
    ~Gadget() override;
    static constexpr double kLimit = 6;
    // called from a comment only: commentOnly()
    void calledOutside(int times);
    int calledByPointer() const { return 1; }
    void calledByItsOwnFiles();
    void calledAsOtherClass();
    void declaredElsewhere();
    void commentOnly();
    Gadget& operator=(const Gadget&) = delete;

private:
    void hidden();

public:
    void calledFromMultiLine(int a,
                             int b);
    void calledThroughFixture();
    void viewDidLoad() override;
    struct Inner {
        void innerMember();
    };
};
'''

FILES = {
    'lib/Gadget.h': HEADER,
    'lib/GadgetParts.cpp': 'void Gadget::calledOutside(int) { calledByItsOwnFiles(); hidden(); }\n',
    'app/Use.cpp': ('#include "lib/Gadget.h"\n'
                    'void use(Gadget& g) {\n'
                    '    g.calledOutside(2);\n'
                    '    auto p = &Gadget::calledByPointer;\n'
                    '    Other::calledAsOtherClass();\n'
                    '    // g.commentOnly();\n'
                    '    const char* text = "declaredElsewhere()";\n'
                    '    return g.calledFromMultiLine(1, 2);\n'
                    '}\n'),
    'app/Other.h': 'class Other { public: void declaredElsewhere(); static void calledAsOtherClass(); };\n',
    # Never names Gadget: a call of the same name is another class's.
    'app/Unrelated.cpp': '#include "app/Other.h"\nvoid f(Other& o) { o.declaredElsewhere(); }\n',
    # A build tree's generated sources are not callers.
    'out/CMakeCache.txt': '',
    'out/unity_0.cpp': '#include "lib/Gadget.h"\nvoid x(Gadget& g) { g.declaredElsewhere(); }\n',
    'tests/UseTest.cpp': '#include "lib/Gadget.h"\nvoid check(Gadget& g) { g.commentOnly(); }\n',
    'tests/Fixture.h': '#include "../lib/Gadget.h"\n',
    'tests/FixtureTest.cpp': '#include "Fixture.h"\nvoid run(Thing& screen) { screen.calledThroughFixture(); }\n',
}


def run(root, *arguments):
    done = subprocess.run([sys.executable, SCRIPT, '--root', root, *arguments, 'lib/Gadget.h'],
                          capture_output=True, text=True)
    callers = {}
    for line in done.stdout.splitlines()[1:]:
        name, where = line.split(None, 1)
        callers[name] = where
    return done.returncode, callers


class PublicMembersTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.root = self.directory.name
        for path, text in FILES.items():
            full = os.path.join(self.root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w') as out:
                out.write(text)

    def tearDown(self):
        self.directory.cleanup()

    def test_lists_public_member_functions_with_an_outside_caller_or_none(self):
        status, callers = run(self.root)
        self.assertEqual(status, 1)
        self.assertEqual(callers, {
            'calledOutside': 'app/Use.cpp:3',
            'calledByPointer': 'app/Use.cpp:4',
            'calledByItsOwnFiles': 'no outside caller',
            'calledAsOtherClass': 'no outside caller',
            'declaredElsewhere': 'no outside caller',
            'commentOnly': 'tests/UseTest.cpp:2',
            'calledFromMultiLine': 'app/Use.cpp:8',
            'calledThroughFixture': 'tests/FixtureTest.cpp:2',
            'viewDidLoad': 'override: called through its base',
        })

    def test_ignored_folder_callers_do_not_count(self):
        _, callers = run(self.root, '--ignore', 'tests')
        self.assertEqual(callers['commentOnly'], 'no outside caller')
        self.assertEqual(callers['calledThroughFixture'], 'no outside caller')

    def test_succeeds_when_every_member_has_an_outside_caller(self):
        with open(os.path.join(self.root, 'app', 'More.cpp'), 'w') as out:
            out.write('#include "lib/Gadget.h"\nvoid more(Gadget& g) {\n    g.calledByItsOwnFiles();\n    g.calledAsOtherClass();\n'
                      '    g.declaredElsewhere();\n}\n')
        status, callers = run(self.root)
        self.assertEqual(status, 0)
        self.assertEqual(callers['calledAsOtherClass'], 'app/More.cpp:4')

    def test_a_public_base_beside_the_header_is_read_too(self):
        more = {
            'lib/Base.h': ('class Base {\npublic:\n    void baseCalledOutside();\n    void baseCalledByGadget();\n'
                           '    void baseOverride() override;\nprotected:\n    void baseHidden();\n};\n'),
            'lib/BaseSteps.cpp': 'void Base::baseHidden() { baseCalledOutside(); }\n',
            # A private base's members are not reachable on the class.
            'lib/Helper.h': 'class Helper {\npublic:\n    void helperMember();\n};\n',
            'lib/GadgetMore.cpp': 'void Gadget::declaredElsewhere() { baseCalledByGadget(); }\n',
            'app/UseBase.cpp': '#include "lib/Gadget.h"\nvoid useBase(Gadget& g) { g.baseCalledOutside(); }\n',
        }
        for path, text in more.items():
            with open(os.path.join(self.root, path), 'w') as out:
                out.write(text)
        status, callers = run(self.root)
        self.assertEqual(status, 1)
        self.assertEqual({name: where for name, where in callers.items() if '::' in name}, {
            'Base::baseCalledOutside': 'app/UseBase.cpp:2',
            'Base::baseCalledByGadget': 'no outside caller',
            'Base::baseOverride': 'override: called through its base',
        })

    def test_a_header_without_the_class_is_a_usage_error(self):
        with open(os.path.join(self.root, 'lib', 'Gadget.h'), 'w') as out:
            out.write('struct Something {};\n')
        status, _ = run(self.root)
        self.assertEqual(status, 2)


if __name__ == '__main__':
    unittest.main()
