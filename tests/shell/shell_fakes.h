/*
 * Stands in for open documents by noting each call in a journal that several documents can share,
 * so tests can check the order across them. Hooks run after their call is noted, which lets a test
 * act in the middle of a drain or a cancel.
 */
#pragma once
// Fake documents and document lists for the shell core's tests.

#include <functional>
#include <string>
#include <vector>

#include "shell/shell_document.h"

class FakeShellDocument : public IShellDocument {
public:
    // The journal is borrowed, so it must outlive the document.
    explicit FakeShellDocument(std::string name, std::vector<std::string>* journal)
        : m_Name(std::move(name)), m_Journal(journal) {}

    void ProcessQueued(int argument) override {
        m_Journal->push_back(m_Name + ".drain(" + std::to_string(argument) + ")");
        if (m_OnDrain)
            m_OnDrain();
    }
    void CancelAll() override {
        m_Journal->push_back(m_Name + ".cancel");
        if (m_OnCancel)
            m_OnCancel();
    }
    void StartupAll() override { m_Journal->push_back(m_Name + ".startup"); }
    // The question is noted even when the answer is no.
    bool CanCloseDocument() override {
        m_Journal->push_back(m_Name + ".canClose");
        return !m_Running;
    }

    bool m_Running = false;
    std::function<void()> m_OnDrain;
    std::function<void()> m_OnCancel;

private:
    std::string m_Name;
    std::vector<std::string>* m_Journal;
};

class FakeDocumentList : public IShellDocumentList {
public:
    std::vector<std::vector<IShellDocument*>> GetDocumentsByTemplate() override { return m_Templates; }
    std::vector<std::vector<IShellDocument*>> m_Templates;
};
