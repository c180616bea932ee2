-- The store's tables, keys, checks and indexes, then the lookup rows. Every statement can be
-- applied again to a store that already has its objects: nothing fails, nothing doubles.
-- The columns mirror, as a subset, the online service that keeps the same matches; columns
-- the program never writes are kept so that a saved match keeps whatever they hold.

CREATE SEQUENCE IF NOT EXISTS evaluation_engine_id_seq;

-- Lookup tables --------------------------------------------------------------------------

CREATE TABLE IF NOT EXISTS cube_action (
  id smallint NOT NULL,
  name varchar(32) NOT NULL,
  display_name varchar(64) NOT NULL,
  description text,
  CONSTRAINT cube_action_pkey PRIMARY KEY (id),
  CONSTRAINT cube_action_name_key UNIQUE (name)
);

CREATE TABLE IF NOT EXISTS evaluation_engine_family (
  id smallint NOT NULL,
  name varchar(32) NOT NULL,
  display_name varchar(64) NOT NULL,
  command_queue text,
  event_topic text,
  CONSTRAINT evaluation_engine_family_pkey PRIMARY KEY (id),
  CONSTRAINT evaluation_engine_family_name_key UNIQUE (name)
);

CREATE TABLE IF NOT EXISTS evaluation_analysis_kind (
  id smallint NOT NULL,
  name varchar(32) NOT NULL,
  display_name varchar(64) NOT NULL,
  description text,
  CONSTRAINT evaluation_analysis_kind_pkey PRIMARY KEY (id),
  CONSTRAINT evaluation_analysis_kind_name_key UNIQUE (name)
);

-- One evaluator at one setting.
CREATE TABLE IF NOT EXISTS evaluation_engine (
  id smallint NOT NULL DEFAULT nextval('evaluation_engine_id_seq'),
  family_id smallint NOT NULL,
  analysis_kind_id smallint NOT NULL,
  ply_depth smallint,
  rollout_trials integer,
  rollout_truncation smallint,
  rollout_variance_reduction boolean,
  display_name varchar(64) NOT NULL,
  description text,
  command_queue text,
  event_topic text,
  cube_eval_engine_id smallint,
  CONSTRAINT evaluation_engine_pkey PRIMARY KEY (id),
  CONSTRAINT evaluation_engine_family_id_fkey FOREIGN KEY (family_id)
    REFERENCES evaluation_engine_family (id),
  CONSTRAINT evaluation_engine_analysis_kind_id_fkey FOREIGN KEY (analysis_kind_id)
    REFERENCES evaluation_analysis_kind (id),
  CONSTRAINT evaluation_engine_cube_eval_engine_id_fkey FOREIGN KEY (cube_eval_engine_id)
    REFERENCES evaluation_engine (id),
  -- A ply engine has a depth and no rollout setting; the roller classes have none of the
  -- four; a rollout has all three rollout settings and no depth.
  CONSTRAINT ck_evaluation_engine_kind_columns CHECK (
    (analysis_kind_id = 1 AND ply_depth IS NOT NULL AND rollout_trials IS NULL
      AND rollout_truncation IS NULL AND rollout_variance_reduction IS NULL)
    OR (analysis_kind_id IN (2, 3) AND ply_depth IS NULL AND rollout_trials IS NULL
      AND rollout_truncation IS NULL AND rollout_variance_reduction IS NULL)
    OR (analysis_kind_id = 4 AND ply_depth IS NULL AND rollout_trials IS NOT NULL
      AND rollout_truncation IS NOT NULL AND rollout_variance_reduction IS NOT NULL))
);

ALTER SEQUENCE evaluation_engine_id_seq OWNED BY evaluation_engine.id;

-- No two rows may describe the same evaluator.
CREATE UNIQUE INDEX IF NOT EXISTS uq_evaluation_engine_taxonomy ON evaluation_engine (
  family_id, analysis_kind_id, COALESCE(ply_depth, -1), COALESCE(rollout_trials, -1),
  COALESCE(rollout_truncation, -1), COALESCE(rollout_variance_reduction, false));

CREATE TABLE IF NOT EXISTS tutor_decision (
  id smallint NOT NULL,
  name varchar(32) NOT NULL,
  display_name varchar(64) NOT NULL,
  CONSTRAINT tutor_decision_pkey PRIMARY KEY (id),
  CONSTRAINT tutor_decision_name_key UNIQUE (name)
);

-- Players and matches --------------------------------------------------------------------
-- Booleans naming a side are false for the bottom player and true for the top player; a
-- cube owner is 0 centred, 1 bottom, 2 top. event_id, user_account_id, tournament_id,
-- clock_event_id and owner_user_id name records kept only online: no foreign key.

CREATE TABLE IF NOT EXISTS player (
  id uuid NOT NULL,
  event_id uuid,
  name varchar(200) NOT NULL,
  user_account_id uuid,
  created_utc timestamptz NOT NULL,
  engine_id smallint,
  CONSTRAINT player_pkey PRIMARY KEY (id),
  CONSTRAINT fk_player_engine FOREIGN KEY (engine_id) REFERENCES evaluation_engine (id),
  CONSTRAINT ck_player_engine_or_user CHECK (engine_id IS NULL OR user_account_id IS NULL)
);
CREATE INDEX IF NOT EXISTS ix_player_engine ON player (engine_id) WHERE engine_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS ix_player_event ON player (event_id);
CREATE INDEX IF NOT EXISTS ix_player_user_account ON player (user_account_id);
CREATE UNIQUE INDEX IF NOT EXISTS uq_player_event_name ON player (event_id, name);

CREATE TABLE IF NOT EXISTS match (
  id uuid NOT NULL,
  started_at timestamptz,
  length smallint,
  ruleset varchar(32),
  crawford boolean NOT NULL DEFAULT true,
  jacoby boolean NOT NULL DEFAULT false,
  bottom_player_id uuid,
  top_player_id uuid,
  venue varchar(128),
  event varchar(128),
  player_bottom varchar(100),
  player_top varchar(100),
  created_utc timestamptz NOT NULL DEFAULT now(),
  position_count integer NOT NULL DEFAULT 0,
  last_update_utc timestamptz,
  tournament_id uuid,
  overlay_design_id uuid,
  source varchar(32),
  imported_by_user_id uuid,
  last_gnubg_position_id varchar(14),
  last_gnubg_match_id varchar(12),
  imported_filename varchar(260),
  clock_minutes_per_point integer,
  clock_delay_seconds integer,
  clock_delay_mode integer,
  player_bottom_country varchar(8),
  player_top_country varchar(8),
  ended_utc timestamptz,
  -- The desktop's own: the match's grading was made by an earlier version of the program (a
  -- rebuild marks every graded match so), until a save writes a grading this version made.
  graded_by_earlier_version boolean NOT NULL DEFAULT false,
  CONSTRAINT match_pkey PRIMARY KEY (id)
);
CREATE INDEX IF NOT EXISTS ix_match_overlay_design_id ON match (overlay_design_id);
CREATE INDEX IF NOT EXISTS ix_match_tournament_id ON match (tournament_id);

-- A seat: sort order 0 is the bottom seat, any other value the top seat.
CREATE TABLE IF NOT EXISTS match_player (
  match_id uuid NOT NULL,
  player_id uuid NOT NULL,
  sort_order integer NOT NULL DEFAULT 0,
  CONSTRAINT pk_match_player PRIMARY KEY (match_id, player_id),
  CONSTRAINT fk_match_player_match FOREIGN KEY (match_id) REFERENCES match (id),
  CONSTRAINT fk_match_player_player FOREIGN KEY (player_id) REFERENCES player (id)
);
CREATE INDEX IF NOT EXISTS ix_match_player_player ON match_player (player_id);

-- The dice record of a match played with provable dice, and its rolls.
CREATE TABLE IF NOT EXISTS match_dice_transcript (
  match_id uuid NOT NULL,
  scheme varchar(64) NOT NULL,
  commitment_hash varchar(32) NOT NULL,
  roll_hmac varchar(32) NOT NULL,
  dice_per_roll smallint NOT NULL,
  CONSTRAINT match_dice_transcript_pkey PRIMARY KEY (match_id),
  CONSTRAINT match_dice_transcript_match_fkey FOREIGN KEY (match_id) REFERENCES match (id),
  CONSTRAINT match_dice_transcript_dice_per_roll CHECK (dice_per_roll > 0)
);

CREATE TABLE IF NOT EXISTS match_dice_roll (
  match_id uuid NOT NULL,
  nonce integer NOT NULL,
  seat_one_commitment varchar(64),
  seat_two_commitment varchar(64),
  seat_one_entropy varchar(64),
  seat_two_entropy varchar(64),
  dice smallint[],
  CONSTRAINT match_dice_roll_pkey PRIMARY KEY (match_id, nonce),
  CONSTRAINT match_dice_roll_transcript_fkey FOREIGN KEY (match_id)
    REFERENCES match_dice_transcript (match_id),
  CONSTRAINT match_dice_roll_nonce CHECK (nonce >= 0),
  -- The dice are known once both entropies are revealed, and only then.
  CONSTRAINT match_dice_roll_complete CHECK (
    (seat_one_entropy IS NOT NULL AND seat_two_entropy IS NOT NULL AND dice IS NOT NULL)
    OR ((seat_one_entropy IS NULL OR seat_two_entropy IS NULL) AND dice IS NULL))
);

CREATE TABLE IF NOT EXISTS game (
  match_id uuid NOT NULL,
  game_id smallint NOT NULL,
  score_bottom_before smallint NOT NULL,
  score_top_before smallint NOT NULL,
  is_crawford boolean NOT NULL DEFAULT false,
  opening_die1 smallint,
  opening_die2 smallint,
  winner boolean,
  points_won smallint,
  was_resign boolean NOT NULL DEFAULT false,
  CONSTRAINT pk_game PRIMARY KEY (match_id, game_id),
  CONSTRAINT fk_game_match FOREIGN KEY (match_id) REFERENCES match (id)
);

-- Position keys (bytea) are the 10 bytes behind a 14-character position identifier; the
-- varchar(14) and varchar(12) columns hold the identifier texts.
CREATE TABLE IF NOT EXISTS turn (
  match_id uuid NOT NULL,
  game_id smallint NOT NULL,
  turn_no smallint NOT NULL,
  player boolean NOT NULL,
  cube_value_before smallint NOT NULL DEFAULT 1,
  cube_owner_before smallint NOT NULL DEFAULT 0,
  cube_value_after smallint,
  cube_owner_after smallint,
  die1 smallint,
  die2 smallint,
  dice_key integer,
  position_before bytea NOT NULL,
  position_after bytea,
  pips_bottom_before smallint,
  pips_top_before smallint,
  pips_bottom_after smallint,
  pips_top_after smallint,
  notation varchar(256),
  turn_started_at timestamptz,
  turn_duration_ms integer,
  gnubg_position_id varchar(14) NOT NULL,
  gnubg_match_id varchar(12) NOT NULL,
  is_illegal boolean NOT NULL DEFAULT false,
  video_timestamp_ms integer,
  cube_action_id smallint NOT NULL,
  clock_event_id uuid,
  first_attempt_decision_id smallint,
  first_attempt_notation varchar(64),
  first_attempt_error_millipoints integer,
  CONSTRAINT pk_turn PRIMARY KEY (match_id, game_id, turn_no),
  CONSTRAINT fk_turn_game FOREIGN KEY (match_id, game_id) REFERENCES game (match_id, game_id),
  CONSTRAINT fk_turn_cube_action FOREIGN KEY (cube_action_id) REFERENCES cube_action (id),
  CONSTRAINT fk_turn_first_attempt_decision FOREIGN KEY (first_attempt_decision_id)
    REFERENCES tutor_decision (id)
);
-- The key serves the lookups by match and game.
CREATE INDEX IF NOT EXISTS ix_turn_clock_event ON turn (clock_event_id)
  WHERE clock_event_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS ix_turn_player ON turn (player);

-- Points run 1-24 from the mover's side, 25 is the bar, 0 is off.
CREATE TABLE IF NOT EXISTS turn_move (
  match_id uuid NOT NULL,
  game_id smallint NOT NULL,
  turn_no smallint NOT NULL,
  move_no smallint NOT NULL,
  from_point smallint NOT NULL,
  to_point smallint NOT NULL,
  is_hit boolean NOT NULL DEFAULT false,
  is_bear_off boolean NOT NULL DEFAULT false,
  notation varchar(64),
  CONSTRAINT pk_turn_move PRIMARY KEY (match_id, game_id, turn_no, move_no),
  CONSTRAINT fk_turn_move_turn FOREIGN KEY (match_id, game_id, turn_no)
    REFERENCES turn (match_id, game_id, turn_no)
);
CREATE INDEX IF NOT EXISTS ix_turn_move_from ON turn_move (from_point);
CREATE INDEX IF NOT EXISTS ix_turn_move_to ON turn_move (to_point);

-- Evaluations ----------------------------------------------------------------------------
-- Errors in _millipoints columns are the equity lost times 1000, rounded.

CREATE TABLE IF NOT EXISTS turn_eval (
  match_id uuid NOT NULL,
  game_id smallint NOT NULL,
  turn_no smallint NOT NULL,
  engine_id smallint NOT NULL,
  chequer_error_millipoints integer,
  cube_error_millipoints integer,
  luck_equity numeric(8,5),
  CONSTRAINT pk_turn_eval PRIMARY KEY (match_id, game_id, turn_no, engine_id),
  CONSTRAINT fk_turn_eval_turn FOREIGN KEY (match_id, game_id, turn_no)
    REFERENCES turn (match_id, game_id, turn_no),
  CONSTRAINT fk_turn_eval_engine FOREIGN KEY (engine_id) REFERENCES evaluation_engine (id)
);

CREATE TABLE IF NOT EXISTS game_eval (
  match_id uuid NOT NULL,
  game_id smallint NOT NULL,
  engine_id smallint NOT NULL,
  is_top_player boolean NOT NULL,
  pr_chequer numeric(7,3),
  pr_cube numeric(7,3),
  pr_overall numeric(7,3),
  er_chequer numeric(7,3),
  er_cube numeric(7,3),
  luck_total numeric(8,5),
  unforced_error_count smallint,
  blunder_count smallint,
  very_bad_count smallint,
  evaluated_utc timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT pk_game_eval PRIMARY KEY (match_id, game_id, engine_id, is_top_player),
  CONSTRAINT fk_game_eval_engine FOREIGN KEY (engine_id) REFERENCES evaluation_engine (id),
  CONSTRAINT fk_game_eval_game FOREIGN KEY (match_id, game_id)
    REFERENCES game (match_id, game_id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS match_eval (
  match_id uuid NOT NULL,
  engine_id smallint NOT NULL,
  is_top_player boolean NOT NULL,
  pr_chequer numeric(7,3),
  pr_cube numeric(7,3),
  pr_overall numeric(7,3),
  er_chequer numeric(7,3),
  er_cube numeric(7,3),
  luck_total numeric(8,5),
  unforced_error_count smallint,
  blunder_count smallint,
  very_bad_count smallint,
  evaluated_utc timestamptz NOT NULL DEFAULT now(),
  rating_at_analysis_time numeric(7,1),
  experience_at_analysis integer,
  CONSTRAINT pk_match_eval PRIMARY KEY (match_id, engine_id, is_top_player),
  CONSTRAINT fk_match_eval_engine FOREIGN KEY (engine_id) REFERENCES evaluation_engine (id),
  CONSTRAINT fk_match_eval_match FOREIGN KEY (match_id) REFERENCES match (id) ON DELETE CASCADE
);

-- The desktop's own: the matches whose stored figures (each turn's errors, the game and match
-- totals) an earlier version of the program computed. A rebuild of the store marks every
-- graded match, and the interface works the figures out again from the stored grades, as it
-- now grades, and writes them back; the match list and the match reopened then agree.
CREATE TABLE IF NOT EXISTS app_local_stale_figures (
  match_id uuid NOT NULL,
  CONSTRAINT pk_app_local_stale_figures PRIMARY KEY (match_id),
  CONSTRAINT fk_app_local_stale_figures_match FOREIGN KEY (match_id) REFERENCES match (id)
);

-- The desktop's own: a grading the player had not saved when the program ended, kept so that
-- the next start offers it again, as the Review screen offers one left unsaved. The grades are
-- the interface's own, one list per game of the match; the match keeps its stored grading
-- until the player saves this one.
CREATE TABLE IF NOT EXISTS app_local_kept_grading (
  match_id uuid NOT NULL,
  grades jsonb NOT NULL,
  kept_utc timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT pk_app_local_kept_grading PRIMARY KEY (match_id),
  CONSTRAINT fk_app_local_kept_grading_match FOREIGN KEY (match_id) REFERENCES match (id),
  CONSTRAINT ck_app_local_kept_grading_games CHECK (jsonb_typeof(grades) = 'array')
);

-- Ranked plays for one position, roll and engine, shared by every match that reaches the
-- position. Every save of a graded match rewrites its ranked plays and cube analyses in
-- place; the free half of each page lets the new row version stay on its page, so the
-- rewrite touches no index. Their keys begin with the position, so a lookup by position
-- needs no index of its own.
CREATE TABLE IF NOT EXISTS move_hint (
  gnubg_position_id bytea NOT NULL,
  gnubg_match_id varchar(12) NOT NULL,
  die1 smallint NOT NULL,
  die2 smallint NOT NULL,
  evaluation_engine_id smallint NOT NULL,
  rank smallint NOT NULL,
  move_notation varchar(64) NOT NULL,
  equity numeric(8,5) NOT NULL,
  error_vs_best numeric(8,5) NOT NULL,
  win_prob numeric(6,5) NOT NULL,
  win_gammon numeric(6,5) NOT NULL,
  win_backgammon numeric(6,5) NOT NULL,
  lose_gammon numeric(6,5) NOT NULL,
  lose_backgammon numeric(6,5) NOT NULL,
  evaluated_utc timestamptz NOT NULL,
  plies smallint NOT NULL,
  CONSTRAINT pk_move_hint PRIMARY KEY (gnubg_position_id, gnubg_match_id, die1, die2,
    evaluation_engine_id, plies, rank),
  CONSTRAINT ck_move_hint_dice_canonical CHECK (die1 <= die2),
  CONSTRAINT ck_move_hint_dice_range CHECK (die1 BETWEEN 1 AND 6 AND die2 BETWEEN 1 AND 6),
  CONSTRAINT fk_move_hint_engine FOREIGN KEY (evaluation_engine_id)
    REFERENCES evaluation_engine (id)
) WITH (fillfactor = 50);

CREATE TABLE IF NOT EXISTS cube_decision (
  gnubg_position_id bytea NOT NULL,
  gnubg_match_id varchar(12) NOT NULL,
  evaluation_engine_id smallint NOT NULL,
  take_equity numeric(8,5) NOT NULL,
  drop_equity numeric(8,5) NOT NULL,
  too_good_to_double boolean NOT NULL,
  evaluated_utc timestamptz NOT NULL,
  recommended_action_id smallint NOT NULL,
  plies smallint NOT NULL,
  cube_efficiency numeric(6,5),
  no_double_equity numeric(8,5),
  double_drop_gain numeric(8,5),
  double_take_gain numeric(8,5),
  our_win_prob numeric(6,5),
  our_gammon_prob numeric(6,5),
  our_backgammon_prob numeric(6,5),
  opp_win_prob numeric(6,5),
  opp_gammon_prob numeric(6,5),
  opp_backgammon_prob numeric(6,5),
  CONSTRAINT pk_cube_decision PRIMARY KEY (gnubg_position_id, gnubg_match_id,
    evaluation_engine_id, plies),
  CONSTRAINT fk_cube_decision_engine FOREIGN KEY (evaluation_engine_id)
    REFERENCES evaluation_engine (id),
  CONSTRAINT fk_cube_decision_recommended_action FOREIGN KEY (recommended_action_id)
    REFERENCES cube_action (id)
) WITH (fillfactor = 50);

CREATE TABLE IF NOT EXISTS position_evaluation (
  id uuid NOT NULL,
  gnubg_position_id bytea NOT NULL,
  gnubg_match_id varchar(12) NOT NULL,
  evaluation_engine_id smallint NOT NULL,
  equity numeric(8,5) NOT NULL,
  cubeful_equity numeric(8,5) NOT NULL,
  win_prob numeric(6,5) NOT NULL,
  win_gammon numeric(6,5) NOT NULL,
  win_backgammon numeric(6,5) NOT NULL,
  lose_gammon numeric(6,5) NOT NULL,
  lose_backgammon numeric(6,5) NOT NULL,
  evaluated_utc timestamptz NOT NULL,
  plies smallint NOT NULL,
  CONSTRAINT position_evaluation_pkey PRIMARY KEY (id),
  CONSTRAINT uq_position_evaluation_identity UNIQUE (gnubg_position_id, gnubg_match_id,
    evaluation_engine_id, plies),
  CONSTRAINT fk_position_evaluation_engine FOREIGN KEY (evaluation_engine_id)
    REFERENCES evaluation_engine (id)
);

-- The position library: one entry per position and match state per owner.
CREATE TABLE IF NOT EXISTS saved_position (
  id uuid NOT NULL,
  owner_user_id uuid NOT NULL,
  gnubg_position_id bytea NOT NULL,
  gnubg_match_id varchar(12) NOT NULL,
  name varchar(200) NOT NULL,
  created_utc timestamptz NOT NULL DEFAULT now(),
  updated_utc timestamptz NOT NULL DEFAULT now(),
  notes text,
  CONSTRAINT saved_position_pkey PRIMARY KEY (id),
  CONSTRAINT uq_saved_position_owner_pair UNIQUE (owner_user_id, gnubg_position_id,
    gnubg_match_id)
);
CREATE INDEX IF NOT EXISTS ix_saved_position_owner_updated
  ON saved_position (owner_user_id, updated_utc DESC);

-- Lookup rows ----------------------------------------------------------------------------
-- A conflict on id updates every other column, so applying the script again corrects
-- names and adds rows without duplicates. The online service's queue and topic columns
-- stay NULL: the program never reads them.

INSERT INTO cube_action (id, name, display_name, description) VALUES
  (0, 'none', 'No cube action',
   'Used for non-cube turns and for engine recommendations equivalent to no double.'),
  (1, 'double', 'Double', 'Player offers a double, or engine recommends offering.'),
  (2, 'take', 'Take', 'Player accepts the cube.'),
  (3, 'drop', 'Drop / Pass',
   'Player declines the cube and forfeits the game at its current stake.'),
  (4, 'beaver', 'Beaver',
   'After a take, immediately redouble while keeping ownership of the cube.'),
  (5, 'raccoon', 'Raccoon',
   'After a beaver, immediately redouble again while keeping ownership.')
ON CONFLICT (id) DO UPDATE SET name = EXCLUDED.name, display_name = EXCLUDED.display_name,
  description = EXCLUDED.description;

INSERT INTO evaluation_engine_family (id, name, display_name, command_queue, event_topic) VALUES
  (1, 'gnubg', 'GNU Backgammon', NULL, NULL),
  (2, 'xg', 'eXtreme Gammon', NULL, NULL),
  (3, 'vodediro', 'Open Vantor', NULL, NULL)
ON CONFLICT (id) DO UPDATE SET name = EXCLUDED.name, display_name = EXCLUDED.display_name,
  command_queue = EXCLUDED.command_queue, event_topic = EXCLUDED.event_topic;

INSERT INTO evaluation_analysis_kind (id, name, display_name, description) VALUES
  (1, 'ply', 'N-ply lookahead',
   'Static evaluator with N-ply lookahead. Engine row carries ply_depth.'),
  (2, 'roller', 'XG Roller', 'XG-specific evaluator class; no per-depth parameter.'),
  (3, 'roller_plus', 'XG Roller+',
   'XG-specific evaluator class, stronger than Roller; no per-depth parameter.'),
  (4, 'rollout', 'Rollout',
   'Monte-Carlo rollout. Engine row carries trials, truncation, variance reduction.')
ON CONFLICT (id) DO UPDATE SET name = EXCLUDED.name, display_name = EXCLUDED.display_name,
  description = EXCLUDED.description;

INSERT INTO evaluation_engine (id, family_id, analysis_kind_id, ply_depth, rollout_trials,
    rollout_truncation, rollout_variance_reduction, display_name, description, command_queue,
    event_topic, cube_eval_engine_id) VALUES
  (1, 1, 1, 2, NULL, NULL, NULL, 'GNU Backgammon (2-ply)',
   'GNU Backgammon neural-net evaluator at 2-ply lookahead.', NULL, NULL, NULL),
  (2, 1, 1, 3, NULL, NULL, NULL, 'GNU Backgammon (3-ply)',
   'GNU Backgammon neural-net evaluator at 3-ply lookahead.', NULL, NULL, NULL),
  (3, 1, 1, 4, NULL, NULL, NULL, 'GNU Backgammon (4-ply)',
   'GNU Backgammon neural-net evaluator at 4-ply lookahead.', NULL, NULL, NULL),
  (4, 2, 1, 2, NULL, NULL, NULL, 'XG (2-ply)',
   'eXtreme Gammon static evaluator at 2-ply lookahead.', NULL, NULL, NULL),
  (5, 2, 1, 3, NULL, NULL, NULL, 'XG (3-ply)',
   'eXtreme Gammon static evaluator at 3-ply lookahead.', NULL, NULL, NULL),
  (6, 2, 1, 4, NULL, NULL, NULL, 'XG (4-ply)',
   'eXtreme Gammon static evaluator at 4-ply lookahead.', NULL, NULL, NULL),
  (7, 2, 2, NULL, NULL, NULL, NULL, 'XG Roller', 'eXtreme Gammon Roller evaluator class.',
   NULL, NULL, NULL),
  (8, 2, 3, NULL, NULL, NULL, NULL, 'XG Roller+', 'eXtreme Gammon Roller+ evaluator class.',
   NULL, NULL, NULL),
  (30, 3, 1, 2, NULL, NULL, NULL, 'Open Vantor (2-ply)',
   'Open Vantor neural-net evaluator at 2-ply lookahead (XG ply convention).', NULL, NULL, NULL),
  (31, 3, 1, 3, NULL, NULL, NULL, 'Open Vantor (3-ply)',
   'Open Vantor neural-net evaluator at 3-ply lookahead (XG ply convention).', NULL, NULL, NULL),
  (32, 3, 2, NULL, NULL, NULL, NULL, 'Open Vantor 2T',
   'Open Vantor truncated rollout, level "truncated2" — XG Roller+ class.', NULL, NULL, NULL),
  (33, 3, 3, NULL, NULL, NULL, NULL, 'Open Vantor 3T',
   'Open Vantor truncated rollout, level "truncated3" — XG Roller++ class.', NULL, NULL, NULL),
  -- The shallower levels GNU Backgammon offers to grade with, so that a grading at any of its
  -- levels is stored and reopens under its own name.
  (34, 1, 1, 0, NULL, NULL, NULL, 'GNU Backgammon (0-ply)',
   'GNU Backgammon neural-net evaluator without lookahead (0-ply).', NULL, NULL, NULL),
  (35, 1, 1, 1, NULL, NULL, NULL, 'GNU Backgammon (1-ply)',
   'GNU Backgammon neural-net evaluator at 1-ply lookahead.', NULL, NULL, NULL)
ON CONFLICT (id) DO UPDATE SET family_id = EXCLUDED.family_id,
  analysis_kind_id = EXCLUDED.analysis_kind_id, ply_depth = EXCLUDED.ply_depth,
  rollout_trials = EXCLUDED.rollout_trials, rollout_truncation = EXCLUDED.rollout_truncation,
  rollout_variance_reduction = EXCLUDED.rollout_variance_reduction,
  display_name = EXCLUDED.display_name, description = EXCLUDED.description,
  command_queue = EXCLUDED.command_queue, event_topic = EXCLUDED.event_topic,
  cube_eval_engine_id = EXCLUDED.cube_eval_engine_id;

-- The engines whose cube decisions another engine answers.
UPDATE evaluation_engine SET cube_eval_engine_id = 3 WHERE id = 2;
UPDATE evaluation_engine SET cube_eval_engine_id = 31 WHERE id = 30;

SELECT setval('evaluation_engine_id_seq', GREATEST((SELECT max(id) FROM evaluation_engine), 1));

INSERT INTO tutor_decision (id, name, display_name) VALUES
  (1, 'checkerPlay', 'Checker play'),
  (2, 'double', 'Double'),
  (3, 'take', 'Take')
ON CONFLICT (id) DO UPDATE SET name = EXCLUDED.name, display_name = EXCLUDED.display_name;
