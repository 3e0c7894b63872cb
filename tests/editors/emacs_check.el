;;; emacs_check.el --- vek-mode and eglot's diagnostics against vek-check  -*- lexical-binding: t; -*-

;; Loaded by emacs.sh after the user's init.el, in an Emacs on a terminal,
;; so that its command loop runs as it does for a user: each case's file is
;; opened with C-x C-f and each edit typed.  After the opening and after
;; each edit, flymake's diagnostics must come to stand where vek-check puts
;; them, for the file as it was opened, then for the buffer's text: the same
;; lines, columns (counted in bytes), severities and messages, each covering
;; the text the case expects.  What was seen is written to the file named
;; by VEK_RESULT, its last line "held" when all held, and Emacs ends.

;;; Code:

(require 'flymake)

;; Each case: a file's name, its text, the texts its diagnostics cover when
;; it is opened, and its edits.  An edit puts point after the first
;; occurrence of its anchor, types its keys (a string is typed a character
;; at a time, a vector is keys), and names the texts covered after it.
;; Each step changes what is marked, so that a step holds only once the
;; server has answered it.
(defconst vek-check-cases
  '(("wide.vek"
     "(p \"h\u00e9llo\U0001F600\" x:int)\n(q \"\u4e2d\U0001F600\" y:bool)\n"
     ("int" "bool")
     ;; 2-, 3- and 4-byte characters typed before a diagnostic on its line.
     ("llo\U0001F600\" " ("\"\U0001F600\u00e9\u4e2d\" w:u8 ") ("u8" "int" "bool"))
     ;; A name changed: two characters deleted, others typed.
     ("w:u8" ([?\d ?\d] "double") ("double" "int" "bool"))
     ;; A line break deleted: the second line joins the first.
     ("x:int)" ([?\C-d] " (r z:str)") ("double" "int" "str" "bool")))
    ("cr.vek"
     "(a b)\r(p \"\u00e9\U0001F600\" x:int)\n(c \"\U0001F600\r\" y:bool)\n"
     ("int" "bool")
     ;; A lone carriage return typed, then an expression after it.
     ("y:bool)" ([?\C-q ?\C-m] "(d \"\u00e9\" z:str)") ("int" "bool" "str"))
     ;; The first lone carriage return deleted, and an expression and a
     ;; character outside every expression typed where it was.
     ("(a b)\r" ([?\d] "(\U0001F600 v:u8) \u00e9")
      ("u8" "\u00e9" "int" "bool" "str")))
    ;; No "\n" at all: the file is one line, as vek-check counts it.
    ("only-cr.vek"
     "(a b)\r(c \"\U0001F600\" x:int)\r(d y:bool)"
     ("int" "bool"))
    ;; Lines ended by "\r\n": each "\r" stays in its line, and what is typed
    ;; after it stands after it.
    ("crlf.vek"
     "(a b)\r\n(c \"\u00e9\" x:int)\r\n"
     ("int")
     ("(a b)\r" ("(e y:bool)") ("bool" "int"))))
  "The files opened, and the edits typed in them.")

(defvar vek-check-log nil "What was seen, a line at a time, last first.")
(defvar vek-check-failed nil "Whether a step did not hold.")

(defun vek-check-say (format-string &rest args)
  "Note a line of what was seen, from FORMAT-STRING and ARGS."
  (push (apply #'format format-string args) vek-check-log))

(defun vek-check-finish ()
  "Write what was seen, and end Emacs."
  (unless vek-check-failed (vek-check-say "held"))
  (let ((coding-system-for-write 'utf-8-unix))
    (write-region (concat (mapconcat #'identity (reverse vek-check-log) "\n") "\n")
                  nil (getenv "VEK_RESULT")))
  (kill-emacs (if vek-check-failed 1 0)))

(defun vek-check-expected (file)
  "What vek-check prints of FILE: a sorted list of (LINE COLUMN SEVERITY MESSAGE)."
  (with-temp-buffer
    (let ((coding-system-for-read 'utf-8-unix))
      (call-process (getenv "VEK_CHECK") nil t nil file))
    (goto-char (point-min))
    (let (found)
      (while (re-search-forward "^[^\n]*?:\\([0-9]+\\):\\([0-9]+\\): \\([a-z]+\\): \\(.*\\)$" nil t)
        (push (list (string-to-number (match-string 1)) (string-to-number (match-string 2))
                    (match-string 3) (match-string 4))
              found))
      (sort found #'vek-check-before))))

(defun vek-check-before (a b)
  "Whether diagnostic A comes before B: by line, column, then message."
  (or (< (nth 0 a) (nth 0 b))
      (and (= (nth 0 a) (nth 0 b))
           (or (< (nth 1 a) (nth 1 b))
               (and (= (nth 1 a) (nth 1 b)) (string< (nth 3 a) (nth 3 b)))))))

(defconst vek-check-severities
  '((eglot-error . "error") (eglot-warning . "warning") (eglot-note . "note"))
  "vek-check's name of each of eglot's kinds of diagnostic.")

(defun vek-check-marked ()
  "Flymake's diagnostics here, in the form of `vek-check-expected'.
Each holds, fifth, the text it covers; lines are counted at \"\\n\",
columns in the bytes of the line's text before the diagnostic."
  (let (found)
    (dolist (ov (overlays-in (point-min) (point-max)))
      (let ((d (overlay-get ov 'flymake-diagnostic)))
        (when d
          (let* ((beg (overlay-start ov))
                 (bol (save-excursion (goto-char beg) (line-beginning-position)))
                 (text (flymake-diagnostic-text d)))
            (push (list (line-number-at-pos beg t)
                        (1+ (length (encode-coding-string (buffer-substring-no-properties bol beg)
                                                          'utf-8-unix)))
                        (or (alist-get (flymake-diagnostic-type d) vek-check-severities)
                            (format "%s" (flymake-diagnostic-type d)))
                        (replace-regexp-in-string "\\`vek\\( \\[vek/[a-z-]+\\]\\)?: " "" text)
                        (buffer-substring-no-properties beg (overlay-end ov)))
                  found)))))
    (sort found #'vek-check-before)))

(defun vek-check-show (diagnostics)
  "DIAGNOSTICS as text, one a line."
  (mapconcat (lambda (d) (format "  %d:%d %s: %s%s" (nth 0 d) (nth 1 d) (nth 2 d) (nth 3 d)
                                 (if (nth 4 d) (format " [%s]" (nth 4 d)) "")))
             diagnostics "\n"))

;; Where the cases stand: the case and step, what is awaited, and until when.
(defvar vek-check-state nil)

(defun vek-check-type (&rest keys)
  "Type KEYS (strings and vectors of keys) as a user would."
  (setq unread-command-events
        (append unread-command-events (listify-key-sequence (apply #'vconcat keys)))))

(defun vek-check-next-case (cases)
  "Open the first of CASES, or finish when there is none."
  (if (null cases)
      (vek-check-finish)
    (pcase-let ((`(,name ,text . ,_) (car cases)))
      (let ((coding-system-for-write 'no-conversion))
        (write-region (encode-coding-string text 'utf-8-unix) nil
                      (expand-file-name name) nil 'silent))
      ;; Then a key that changes nothing (C-l): the first buffer of a server
      ;; starts flymake once the command after the one that opened it ends.
      (vek-check-type (kbd "C-x C-f") name (kbd "RET") (kbd "C-l"))
      (setq vek-check-state (list :cases cases :step 0 :phase 'opening)))))

(defun vek-check-wait (cases step expected covered)
  "Await, for step STEP of the first of CASES, EXPECTED covering COVERED."
  (setq vek-check-state (list :cases cases :step step :phase 'waiting
                              :expected expected :covered covered
                              :until (+ (float-time) 30))))

(defun vek-check-tick ()
  "Go on with the cases, once Emacs has done with what was typed."
  (unless (or unread-command-events (active-minibuffer-window) executing-kbd-macro)
    (let* ((cases (plist-get vek-check-state :cases))
           (step (plist-get vek-check-state :step))
           (case (car cases))
           (name (nth 0 case))
           (buffer (get-file-buffer (expand-file-name name))))
      (pcase (plist-get vek-check-state :phase)
        ('opening
         (when (and buffer (eq (window-buffer (selected-window)) buffer))
           (vek-check-say "%s opened in %s" name (buffer-local-value 'major-mode buffer))
           (vek-check-wait cases 0 (vek-check-expected (expand-file-name name)) (nth 2 case))))
        ('typed
         ;; The buffer's text, as the server was sent it, checked.
         (let ((file (make-temp-file "vek-check" nil ".vek")))
           (with-current-buffer buffer
             (let ((coding-system-for-write 'utf-8-unix))
               (write-region nil nil file nil 'silent)))
           (vek-check-wait cases step (vek-check-expected file)
                           (nth 2 (nth (1- step) (nthcdr 3 case))))
           (delete-file file)))
        ('waiting
         (let* ((expected (plist-get vek-check-state :expected))
                (covered (plist-get vek-check-state :covered))
                (marked (with-current-buffer buffer (vek-check-marked)))
                (held (and (equal expected (mapcar #'butlast marked))
                           (equal covered (mapcar (lambda (d) (nth 4 d)) marked)))))
           (when (or held (> (float-time) (plist-get vek-check-state :until)))
             (vek-check-say "%s step %d: %s\n%s" name step (if held "held" "did not hold")
                            (vek-check-show marked))
             (unless held
               (setq vek-check-failed t)
               (vek-check-say "  vek-check:\n%s\n  covering: %S" (vek-check-show expected) covered))
             (let ((edit (nth step (nthcdr 3 case))))
               (if (not edit)
                   (vek-check-next-case (cdr cases))
                 (with-current-buffer buffer
                   (goto-char (point-min))
                   (search-forward (car edit))
                   (set-window-point (selected-window) (point)))
                 (apply #'vek-check-type (cadr edit))
                 (setq vek-check-state (list :cases cases :step (1+ step) :phase 'typed)))))))))))

(defun vek-check-start ()
  "Start the cases, ticking until they are done or time runs out."
  (run-with-timer 0.2 0.2 (lambda ()
                            (condition-case err (vek-check-tick)
                              (error (vek-check-say "error: %S" err)
                                     (setq vek-check-failed t)
                                     (vek-check-finish)))))
  (run-with-timer 300 nil (lambda ()
                            (vek-check-say "time ran out")
                            (setq vek-check-failed t)
                            (vek-check-finish)))
  (vek-check-next-case vek-check-cases))

(add-hook 'emacs-startup-hook #'vek-check-start)

;;; emacs_check.el ends here
