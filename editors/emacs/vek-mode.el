;;; vek-mode.el --- Major mode for vek source files, with vek-lsp through eglot  -*- lexical-binding: t; -*-

;; Version: 0.2.0
;; Package-Requires: ((emacs "27.1"))
;; Keywords: languages

;;; Commentary:

;; A major mode for files ending in .vek: parentheses and brackets that
;; move and match, string literals in double quotes (a backslash is a
;; character like any other: there are no escapes), character literals
;; ('c'), literals and definitions (name:type) highlighted.  Once eglot is
;; loaded, `vek-mode' buffers are served by `vek-lsp --stdio', told that
;; Emacs ends lines at "\n" alone.  A .vek file is read as UTF-8 with its
;; line breaks as they are, so that a lone "\r" stays in its line and
;; lines and columns are those of vek-check.
;;
;; In the init file:
;;
;;   (add-to-list 'load-path "~/vek/editors/emacs")
;;   (require 'vek-mode)
;;   (add-hook 'vek-mode-hook #'eglot-ensure)

;;; Code:

(defgroup vek nil
  "Editing vek source files."
  :group 'languages
  :prefix "vek-")

(defcustom vek-lsp-program '("vek-lsp" "--stdio")
  "The language server's command and its arguments, for eglot."
  :type '(repeat string))

(defvar vek-mode-syntax-table
  (let ((table (make-syntax-table)))
    (modify-syntax-entry ?\( "()" table)
    (modify-syntax-entry ?\) ")(" table)
    (modify-syntax-entry ?\[ "(]" table)
    (modify-syntax-entry ?\] ")[" table)
    (modify-syntax-entry ?\" "\"" table)
    ;; No escapes: the next double quote closes a string literal.
    (modify-syntax-entry ?\\ "." table)
    ;; A quote is a character literal's only where one byte stands between
    ;; two (see `vek--syntax-propertize').
    (modify-syntax-entry ?' "." table)
    (modify-syntax-entry ?, "." table)
    ;; Parts of names and literals: x:int, sum-below, 2.5, +, <.
    (dolist (c '(?: ?- ?. ?_ ?+ ?* ?/ ?< ?> ?= ?! ?? ?% ?& ?|))
      (modify-syntax-entry c "_" table))
    (dolist (c '(?\s ?\t ?\n ?\r ?\f))
      (modify-syntax-entry c " " table))
    table)
  "Syntax table of `vek-mode'.")

(defun vek--syntax-propertize (start end)
  "Mark the character literals between START and END as strings.
A character literal is a quote, one byte and a quote; its quotes
become string fences (so that its byte is no parenthesis or
quote of its own), outside string literals only."
  (goto-char start)
  (funcall
   (syntax-propertize-rules
    ("\\('\\)[[:ascii:]]\\('\\)"
     (0 (ignore
         (unless (nth 8 (save-excursion (syntax-ppss (match-beginning 0))))
           (put-text-property (match-beginning 1) (match-end 1)
                              'syntax-table (string-to-syntax "|"))
           (put-text-property (1+ (match-beginning 1)) (match-beginning 2)
                              'syntax-table (string-to-syntax "."))
           (put-text-property (match-beginning 2) (match-end 2)
                              'syntax-table (string-to-syntax "|")))))))
   start end))

(defconst vek--name "[^][ \t\n\r\f()\"',:]+"
  "A name: what stands between separators, without a colon.")

(defvar vek-font-lock-keywords
  `(;; A definition: its name, then its type (greeting:char).
    (,(concat "\\_<\\(" vek--name "\\):\\(" vek--name "\\)\\_>")
     (1 font-lock-variable-name-face)
     (2 font-lock-type-face))
    ;; The word an expression starts with.
    (,(concat "(\\(" vek--name "\\)") (1 font-lock-function-name-face))
    ;; Numbers: 100, -3, 0.75, .5.
    ("\\_<-?[0-9.][0-9.]*\\_>" . font-lock-constant-face))
  "What `vek-mode' highlights beside its string and character literals.")

;;;###autoload
(define-derived-mode vek-mode prog-mode "vek"
  "Major mode for vek source files.
\\{vek-mode-map}"
  :syntax-table vek-mode-syntax-table
  (setq-local syntax-propertize-function #'vek--syntax-propertize)
  (setq-local font-lock-defaults '(vek-font-lock-keywords)))

;;;###autoload
(add-to-list 'auto-mode-alist '("\\.vek\\'" . vek-mode))

;; The tools read a file's bytes as UTF-8 and end lines at "\n": no other
;; line break is made one when the file is read.
;;;###autoload
(add-to-list 'file-coding-system-alist '("\\.vek\\'" . utf-8-unix))

;; Emacs ends lines at "\n" alone, and so must the server's positions.
(defun vek--eglot-contact (_interactive)
  "Return the server's command for eglot, with lines ended at \"\\n\"."
  `(,@vek-lsp-program :initializationOptions (:lineBreaks "lf")))

(defvar eglot-server-programs)
(with-eval-after-load 'eglot
  (add-to-list 'eglot-server-programs '(vek-mode . vek--eglot-contact)))

(provide 'vek-mode)

;;; vek-mode.el ends here
